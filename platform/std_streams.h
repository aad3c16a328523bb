// Standard input and output as logsift uses them: whether each is a
// terminal, a large-block writer for standard output, and standard input
// read as a stream of bytes.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/keyboard.h"

namespace logsift {

bool isTerminal(int fd);

// A reader that goes away (`logsift | head`) must not end the run: the
// screen text is then lost, the files are still written and closed.
void ignoreBrokenPipe();

// Buffers standard output and writes it in large blocks.
//
// Threads: one thread writes at a time, the run's or a writer thread that
// the run's thread hands a write to and waits for.
//
// A write that waits for a slow reader waits on, except that:
// - on the run's thread a run request cuts it short: what was not written
//   stays buffered, in order, and goes out with the next write, after the
//   request has been taken;
// - once `limitWaits` was called (the run ends on a break), a wait in
//   which the reader takes no byte lasts at most kEndingWaitMs; after one
//   such wait the rest of the output is dropped;
// - on another thread, a wait that outlasts the limit its starter set
//   (platform/helper_thread.h) drops the rest of the output the same way.
// Only a reader that took nothing for that long is given up on.
class StdOutput {
 public:
  static constexpr int kEndingWaitMs = 250;

  explicit StdOutput(int fd = 1) : fd_(fd) { buffer_.reserve(kBlock); }
  ~StdOutput() { flush(); }
  StdOutput(const StdOutput&) = delete;
  StdOutput& operator=(const StdOutput&) = delete;

  void put(uint8_t byte) {
    buffer_.push_back(static_cast<char>(byte));
    if (buffer_.size() >= kBlock) flush();
  }
  void write(std::string_view bytes);
  void flush();
  int fd() const { return fd_; }
  // System calls made and bytes handed to them: how well output is batched.
  size_t writeCalls() const { return writeCalls_; }
  size_t bytesWritten() const { return bytesWritten_; }

  void limitWaits() { limited_ = true; }
  // Bytes waiting in the buffer.
  size_t buffered() const { return buffer_.size(); }

 private:
  static constexpr size_t kBlock = 1 << 16;
  struct Written {
    size_t count = 0;
    bool keepRest = false;  // cut short by a run request: the rest goes out later
  };
  Written writeOut(const char* bytes, size_t size);
  bool waitRanOut(std::chrono::steady_clock::time_point since) const;
  int fd_;
  std::string buffer_;
  size_t writeCalls_ = 0;
  size_t bytesWritten_ = 0;
  bool limited_ = false;
  bool stalled_ = false;  // a bounded wait ran out: nothing more is written
};

// Standard input when it is not a terminal: each byte a key of the same
// code, a zero byte as Key::ofZeroByte(). It is read one byte
// at a time, so that what follows the bytes taken (the rest of a pipe
// after the answer's CR) is left for whoever reads standard input next.
class StreamKeyboard final : public Keyboard {
 public:
  explicit StreamKeyboard(int fd = 0) : fd_(fd) {}
  bool keyWaiting() override;
  // A wait for a byte that a run request cuts short is woken.
  KeyEvent nextKey() override;
  void discardTypeAhead() override {}
  bool readsBytes() const override { return true; }

 private:
  enum class Fill { data, ended, interrupted };
  Fill fill(bool wait);
  int fd_;
  uint8_t byte_ = 0;
  bool have_ = false;  // byte_ was read and not yet taken
  bool ended_ = false;
};

}  // namespace logsift
