#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/run_signals.h"
#include "platform/std_streams.h"

namespace logsift {

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

void ignoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

void StdOutput::write(std::string_view bytes) {
  if (bytes.size() >= kBlock) {
    // A large block goes out as it is, after what waits.
    flush();
    if (buffer_.empty()) {
      Written w = writeOut(bytes.data(), bytes.size());
      if (w.keepRest) buffer_.append(bytes.substr(w.count));
      return;
    }
  }
  // What the buffer's room would not hold sends what waits out first: the
  // buffer never grows, so that writing takes no memory.
  if (buffer_.size() + bytes.size() > buffer_.capacity()) flush();
  buffer_.append(bytes);
  if (buffer_.size() >= kBlock) flush();
}

void StdOutput::flush() {
  Written w = writeOut(buffer_.data(), buffer_.size());
  if (w.keepRest) {
    buffer_.erase(0, w.count);
  } else {
    buffer_.clear();
  }
}

bool StdOutput::waitRanOut(std::chrono::steady_clock::time_point since) const {
  return std::chrono::steady_clock::now() - since >= std::chrono::milliseconds(kEndingWaitMs);
}

// Console output does not fail: a closed or failing standard output loses
// the text, and so does a stalled one at the end of the run.
StdOutput::Written StdOutput::writeOut(const char* bytes, size_t size) {
  Written w;
  if (size == 0 || stalled_) return w;
  bool runThread = onRunThread();
  bool bounded = limited_ && runThread;
  auto since = std::chrono::steady_clock::now();
  while (w.count < size) {
    ssize_t n;
    if (bounded) {
      setWaitDeadline(kEndingWaitMs);
      n = ::write(fd_, bytes + w.count, size - w.count);
    } else {
      n = waitInterruptibly([&] { return ::write(fd_, bytes + w.count, size - w.count); });
    }
    ++writeCalls_;
    if (n > 0) {
      w.count += static_cast<size_t>(n);
      bytesWritten_ += static_cast<size_t>(n);
      since = std::chrono::steady_clock::now();
      continue;
    }
    if (n < 0 && errno == EINTR) {
      if (bounded) {
        // Only the wait's own deadline ends it; a further request does not.
        if (!waitRanOut(since)) continue;
        stalled_ = true;
        break;
      }
      // The run's thread takes its request first; another thread's wait
      // outlasted its limit.
      w.keepRest = runThread;
      stalled_ = !runThread;
    }
    break;
  }
  if (bounded) clearWaitDeadline();
  return w;
}

StreamKeyboard::Fill StreamKeyboard::fill(bool wait) {
  if (have_) return Fill::data;
  if (ended_) return Fill::ended;
  if (!wait) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return Fill::interrupted;
  }
  long n = waitInterruptibly([&] { return ::read(fd_, &byte_, 1); });
  if (n < 0 && errno == EINTR) return Fill::interrupted;
  if (n <= 0) {
    ended_ = true;
    return Fill::ended;
  }
  have_ = true;
  return Fill::data;
}

bool StreamKeyboard::keyWaiting() { return fill(false) == Fill::data; }

KeyEvent StreamKeyboard::nextKey() {
  switch (fill(true)) {
    case Fill::data: {
      uint8_t byte = byte_;
      have_ = false;
      return KeyEvent::pressed(byte == 0 ? Key::ofZeroByte() : Key{byte, 0});
    }
    case Fill::interrupted: return KeyEvent::woken();
    case Fill::ended: break;
  }
  return KeyEvent::ended();
}

}  // namespace logsift
