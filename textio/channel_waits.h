// How the calls of the file channels wait. A call that a signal cuts
// short is made again once the run's requests are taken; at the end of a
// break, a write waits a bounded time for its file to take a byte. Each
// rule of waiting is here once, for the opens, the reader and the writer.
//
// Threads: the run's thread, or the fast scan's writer thread while it
// holds the channel table (scan/fast/block_output.h). Requests are only
// ever taken on the run's thread; another thread is only interrupted when
// the run is to end, and gives up with BreakEnd.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

#include "platform/file_system.h"

namespace logsift {

class ChannelWaits {
 public:
  // The run ends on a break: from `limit` on, a write that waits gets
  // kEndingWaitMs for its file to take a byte.
  static constexpr int kEndingWaitMs = 250;

  explicit ChannelWaits(FileSystem& fs) : fs_(fs) {}

  void limit() { limited_ = true; }

  // A wait cut short by a signal: the run's requests are taken (a break or
  // an end throws BreakEnd) and the caller makes its call again.
  void takeInterruption();

  // Requests posted while the run's thread reads a source that never
  // waits (an endless device, an enormous file) are taken between its
  // reads, as a line start takes them.
  void takePendingRequests();

  // What is to be out before a read waits for bytes still to come (the
  // screen text, so that a live log's hits show as they are found): the
  // channel table sets it; the reader calls it before such a read.
  void setBeforeInputWait(std::function<void()> action) { beforeInputWait_ = std::move(action); }
  void beforeInputWait() const {
    if (beforeInputWait_) beforeInputWait_();
  }

  // Makes `call` again after every interruption.
  template <class Call>
  IoResult untilDone(Call call) {
    for (;;) {
      IoResult r = call();
      if (classifyError(r.error) != IoFailure::Interrupted) return r;
      takeInterruption();
    }
  }

  // One write of `count` bytes, bounded in time at the end of a break;
  // `cut` when a signal cut it short (it may have stored some bytes).
  struct Wrote {
    IoResult result;
    bool cut = false;
  };
  Wrote writeWaiting(int fd, const uint8_t* data, size_t count);

  // A write was cut at the end of a break and no request is left to take:
  // the end's wait ran out, and the file takes nothing more.
  bool endingRanOut() const;

 private:
  FileSystem& fs_;
  bool limited_ = false;
  std::function<void()> beforeInputWait_;
};

}  // namespace logsift
