// Standard input and output as logsift uses them: whether each is a
// terminal, a large-block writer for standard output, and standard input
// read as a stream of bytes.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/keyboard.h"

namespace logsift {

bool isTerminal(int fd);

// A reader that goes away (`logsift | head`) must not end the run: the
// screen text is then lost, the files are still written and closed.
void ignoreBrokenPipe();

// Buffers standard output and writes it in large blocks.
class StdOutput {
 public:
  explicit StdOutput(int fd = 1) : fd_(fd) { buffer_.reserve(kBlock); }
  ~StdOutput() { flush(); }
  StdOutput(const StdOutput&) = delete;
  StdOutput& operator=(const StdOutput&) = delete;

  void put(uint8_t byte) {
    buffer_.push_back(static_cast<char>(byte));
    if (buffer_.size() >= kBlock) flush();
  }
  void write(std::string_view bytes) {
    if (bytes.size() >= kBlock) {
      // A large block goes out as it is, after what waits.
      flush();
      writeOut(bytes.data(), bytes.size());
      return;
    }
    buffer_.append(bytes);
    if (buffer_.size() >= kBlock) flush();
  }
  void flush();
  // Makes a write under way on another thread, and every later one, give
  // up at once (after the writing thread is woken by interruptThread).
  void abandon();
  int fd() const { return fd_; }
  // System calls made and bytes handed to them: how well output is batched.
  size_t writeCalls() const { return writeCalls_; }
  size_t bytesWritten() const { return bytesWritten_; }

 private:
  static constexpr size_t kBlock = 1 << 16;
  void writeOut(const char* bytes, size_t size);
  int fd_;
  std::string buffer_;
  size_t writeCalls_ = 0;
  size_t bytesWritten_ = 0;
  std::atomic<bool> abandoned_{false};
  std::atomic<bool> writing_{false};
  std::atomic<std::thread::native_handle_type> writer_{};
};

// Standard input when it is not a terminal: each byte a key of the same
// code, a zero byte as the key {0, scan::kZeroByte}.
class StreamKeyboard final : public Keyboard {
 public:
  explicit StreamKeyboard(int fd = 0) : fd_(fd) {}
  bool keyWaiting() override;
  std::optional<Key> nextKey() override;
  void discardTypeAhead() override {}
  bool readsBytes() const override { return true; }
  // A read interrupted by a signal that posted a request into `pending`
  // returns {0, 0} from nextKey, so that the caller takes the request.
  void wakeOnRequests(const std::atomic<uint8_t>* pending) { requests_ = pending; }

 private:
  enum class Fill { data, ended, interrupted };
  Fill fill(bool wait);
  int fd_;
  const std::atomic<uint8_t>* requests_ = nullptr;
  uint8_t buffer_[4096];
  size_t count_ = 0;
  size_t position_ = 0;
  bool ended_ = false;
};

}  // namespace logsift
