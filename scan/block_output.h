// Writing hit blocks: the extract file (channel 2) first, then as much of
// the screen text as the file took, on one writer thread while the scan
// goes on.
//
// Ownership. The run's thread hands one write at a time to the writer
// thread (`write`) and waits for it (`drain`). From the hand-off until
// `drain` returns, the writer thread owns the channel table (it writes
// channel 2), the console (and with it standard output and the printer
// echo) and the statement line, which stays at 2030, where a failing write
// is reported. The run's thread touches none of them until then: it reads
// no channel and takes no request (a request may toggle the echo or end
// the run). Outside a write the run's thread owns them all. Debug builds
// assert this at every hand-off, in the writer, and in
// `assertRunThreadOwns`, which the scan calls before it touches any of them.
//
// Threads: every member but the writer's loop is called by the run's
// thread, the one that made the object.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/helper_thread.h"
#include "scan/block_buffer.h"
#include "textio/text_io.h"

namespace logsift {

class BlockOutput {
 public:
  explicit BlockOutput(TextIo& io);
  ~BlockOutput();
  BlockOutput(const BlockOutput&) = delete;
  BlockOutput& operator=(const BlockOutput&) = delete;

  // Starts the writer thread; without one (the system refused it) every
  // write is made on the run's thread before `write` returns.
  bool startWriter();

  // Writes blocks [from, upto) of `blocks`, after everything before them;
  // `blocks` stays untouched until the next `drain`. The write under way,
  // if any, is drained first.
  void write(const BlockBuffer& blocks, size_t from, size_t upto);

  // Waits for the write under way, if any, and returns the buffer it was
  // writing (null for none), which is then free. A failing write's failure
  // is raised here, at line 2030. While it waits, a break or end request
  // makes standard output give up after a short while, so that a reader
  // that takes nothing cannot hold the run: the requests are then the
  // caller's to take.
  const BlockBuffer* drain();

  bool busy() const { return job_.blocks != nullptr; }
  void assertRunThreadOwns() const;

 private:
  struct Job {
    const BlockBuffer* blocks = nullptr;
    size_t from = 0;
    size_t upto = 0;
  };
  void writerLoop();
  void waitForWriter(std::unique_lock<std::mutex>& lock);
  // The writing itself, on whichever thread writes.
  void writeBlocks(const Job& job);

  TextIo& io_;
  std::thread::id runThread_;
  Job job_;  // the run's thread's view: handed off and not yet drained
  HelperThread writer_;
  bool threaded_ = false;
  bool gaveUp_ = false;  // standard output was given up

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  Job pending_;          // for the writer thread to take
  bool writing_ = false; // it has one
  bool stop_ = false;
  std::exception_ptr failure_;
};

}  // namespace logsift
