// Writing hit blocks: the extract file (channel 2) first, then as much of
// the screen text as the file took, on one writer thread while the scan
// goes on.
//
// Ownership. The run's thread hands block buffers to the writer thread
// (`write`), up to kQueued at a time, which writes them in order, and
// waits for all of them (`drain`). From the first hand-off until `drain`
// returns, the writer thread owns the channel table (it writes channel 2),
// the console (and with it standard output and the printer echo) and the
// statement line, which stays at 2030, where a failing write is reported.
// The run's thread touches none of them until then: it takes no request (a
// request may toggle the echo or end the run) and reads no channel but a
// stream's log through its reader's bulk face, which then takes no request
// itself and touches nothing else of the table's.
// Outside that time the run's thread owns them all. Debug builds assert
// this at every hand-off, in the writer, and in `assertRunThreadOwns`,
// which the scan calls before it touches any of them.
//
// Threads: every member but the writer's loop is called by the run's
// thread, the one that made the object. The `written` callback is called
// by whichever thread wrote the buffer.
//
// Waits. The writer thread's writes and opens (the extract, standard
// output, the printer echo's spool) wait as long as their readers make
// them, until a break or end request comes: from then on each of its waits
// gets 250 ms in which its call completes nothing, and then gives up
// what that output could not take, as the run's thread does at the end of
// a break. The writer goes on with the other outputs, so that one that
// takes its bytes gets them all.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/helper_thread.h"
#include "scan/fast/block_buffer.h"
#include "textio/text_io.h"

namespace logsift {

class BlockOutput {
 public:
  static constexpr size_t kQueued = 4;

  // `written` is told of each buffer once it is written, or passed over
  // after a failing write, and free again.
  BlockOutput(TextIo& io, std::function<void(const BlockBuffer*)> written);
  ~BlockOutput();
  BlockOutput(const BlockOutput&) = delete;
  BlockOutput& operator=(const BlockOutput&) = delete;

  // Starts the writer thread; without one (the system refused it) every
  // write is made on the run's thread before `write` returns.
  bool startWriter();

  // Writes the blocks of `blocks` after everything handed over before
  // them; `blocks` stays untouched until `written` is told of it. Waits
  // while kQueued writes wait already. Raises the failure of a write before
  // it, if any, at line 2030; nothing is written after a failing write.
  void write(const BlockBuffer& blocks);

  // Waits until every write handed over is done, and raises a failing
  // one's failure, at line 2030. While it waits, a break or end request
  // limits the writer thread's waits, so that a reader that takes nothing
  // cannot hold the run: the requests are then the caller's to take.
  void drain();

  bool busy() const { return handedOver_ > 0; }
  void assertRunThreadOwns() const;

 private:
  void writerLoop();
  // Under mutex_: waits until `done` holds, limiting the writer's waits
  // on an ending request.
  template <class Done>
  void waitForWriter(std::unique_lock<std::mutex>& lock, Done done);
  void raiseFailure();
  // The writing itself, on whichever thread writes.
  void writeBlocks(const BlockBuffer& blocks);

  TextIo& io_;
  std::function<void(const BlockBuffer*)> written_;
  std::thread::id runThread_;
  size_t handedOver_ = 0;  // the run's thread's count, since its last drain
  HelperThread writer_;
  bool threaded_ = false;
  // The extract took nothing within an ending wait: later blocks go to the
  // screen only. The writing thread's.
  bool extractDropped_ = false;

  std::mutex mutex_;
  std::condition_variable wake_;  // for the writer
  std::condition_variable done_;  // for the run's thread
  std::deque<const BlockBuffer*> queue_;
  bool writing_ = false;  // the writer holds one taken from the queue
  bool stop_ = false;
  std::exception_ptr failure_;
};

}  // namespace logsift
