#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>

#include <cerrno>
#include <csignal>

#include "platform/run_signals.h"
#include "platform/std_streams.h"

namespace logsift {

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

void ignoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

void StdOutput::flush() {
  writeOut(buffer_.data(), buffer_.size());
  buffer_.clear();
}

void StdOutput::abandon() {
  abandoned_.store(true);
  // A writer just about to begin its call may block in it: wake it until it has left.
  while (writing_.load() && ::pthread_equal(writer_.load(), ::pthread_self()) == 0) {
    interruptThread(writer_.load());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void StdOutput::writeOut(const char* bytes, size_t size) {
  size_t done = 0;
  writer_.store(::pthread_self());
  writing_.store(true);
  struct Leave {
    std::atomic<bool>& writing;
    ~Leave() { writing.store(false); }
  } leave{writing_};
  while (done < size && !abandoned_.load()) {
    ssize_t n = ::write(fd_, bytes + done, size - done);
    ++writeCalls_;
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // console output does not fail; a closed stdout loses the text
    done += static_cast<size_t>(n);
    bytesWritten_ += static_cast<size_t>(n);
  }
}

StreamKeyboard::Fill StreamKeyboard::fill(bool wait) {
  if (position_ < count_) return Fill::data;
  if (ended_) return Fill::ended;
  if (!wait) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return Fill::interrupted;
  }
  for (;;) {
    ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
    if (n < 0 && errno == EINTR) {
      if (requests_ != nullptr && requests_->load() != 0) return Fill::interrupted;
      continue;
    }
    if (n <= 0) {
      ended_ = true;
      return Fill::ended;
    }
    count_ = static_cast<size_t>(n);
    position_ = 0;
    return Fill::data;
  }
}

bool StreamKeyboard::keyWaiting() { return fill(false) == Fill::data; }

std::optional<Key> StreamKeyboard::nextKey() {
  switch (fill(true)) {
    case Fill::data: {
      uint8_t byte = buffer_[position_++];
      // Key {0, 0} is the wake-up for a run request; a zero byte must not look like it.
      if (byte == 0) return Key{0, scan::kZeroByte};
      return Key{byte, 0};
    }
    case Fill::interrupted: return Key{0, 0};
    case Fill::ended: break;
  }
  return std::nullopt;
}

}  // namespace logsift
