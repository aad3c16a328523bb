#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <vector>

#include "platform/key_decoder.h"
#include "platform/run_signals.h"
#include "platform/terminal_keyboard.h"

namespace logsift {

namespace {

constexpr uint8_t kCtrlC = 0x03;
constexpr uint8_t kCtrlP = 0x10;
constexpr uint8_t kCtrlS = 0x13;
// An ESC not followed by the rest of a sequence within this time is the Esc key.
constexpr int kEscapeQuietMs = 50;
constexpr int kStopPollMs = 100;

}  // namespace

TerminalKeyboard::TerminalKeyboard(int fd, RequestFlags flags) : fd_(fd), flags_(flags) {
  auto modes = std::make_unique<termios>();
  if (::tcgetattr(fd_, modes.get()) == 0) {
    saved_ = std::move(modes);
    termios raw = *saved_;
    // Every key as a byte: no line discipline, no echo, no signal keys,
    // no flow control (Ctrl+S, Ctrl+Q), CR kept as CR. Output is untouched.
    raw.c_iflag &= static_cast<tcflag_t>(~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF));
    raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON | ISIG | IEXTEN));
    raw.c_cflag &= static_cast<tcflag_t>(~(CSIZE | PARENB));
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    guardTerminalModes(fd_, saved_.get());
    rawMode_ = ::tcsetattr(fd_, TCSANOW, &raw) == 0;
    if (!rawMode_) guardTerminalModes(fd_, nullptr);
  }
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    setSignalWakeFd(wakeWrite_);
  }
  thread_ = std::thread([this] { watch(); });
}

TerminalKeyboard::~TerminalKeyboard() { restore(); }

void TerminalKeyboard::restore() {
  assert(std::this_thread::get_id() != thread_.get_id());
  if (thread_.joinable()) {
    stopping_.store(true);
    wake();
    thread_.join();
  }
  if (wakeWrite_ >= 0) {
    setSignalWakeFd(-1);
    ::close(wakeWrite_);
    ::close(wakeRead_);
    wakeWrite_ = wakeRead_ = -1;
  }
  if (rawMode_) {
    ::tcsetattr(fd_, TCSANOW, saved_.get());
    guardTerminalModes(fd_, nullptr);
    rawMode_ = false;
  }
}

void TerminalKeyboard::wake() {
  if (wakeWrite_ < 0) return;
  char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(wakeWrite_, &byte, 1);
}

void TerminalKeyboard::take(const Key& key) {
  uint8_t request = 0;
  if (key.ch == kCtrlC) {
    request = flags_.breakBit;
  } else if (!editing_.load()) {
    if (key.ch == kCtrlS) request = flags_.pauseBit;
    if (key.ch == kCtrlP) request = flags_.echoBit;
  }
  {
    std::lock_guard lock(mutex_);
    if (request == 0 || flags_.pending == nullptr) {
      if (typeAhead_.size() < kTypeAheadLimit) typeAhead_.push_back(key);
      return;
    }
    // The break, pause and echo keys never reach the type-ahead.
    flags_.pending->fetch_or(request);
    ++wakes_;
  }
  // The run's thread may be blocked in an open, a read or a write.
  wakeRunThread();
}

void TerminalKeyboard::watch() {
  blockRunSignals();
  KeyDecoder decoder;
  std::vector<Key> keys;
  uint8_t bytes[256];
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    nfds_t count = wakeRead_ >= 0 ? 2 : 1;
    // Without a wake pipe the watch looks for the stop request now and then.
    int wait = decoder.pending() ? kEscapeQuietMs : (wakeRead_ >= 0 ? -1 : kStopPollMs);
    int ready = ::poll(fds, count, wait);
    if (stopping_.load()) return;
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    keys.clear();
    if (ready == 0) decoder.timeout(keys);
    if (count == 2 && (fds[1].revents & POLLIN)) {
      char drain[64];
      while (::read(wakeRead_, drain, sizeof drain) > 0) {
      }
      // A signal posted a request: wake whoever waits for a key.
      std::lock_guard lock(mutex_);
      ++wakes_;
      changed_.notify_all();
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = ::read(fd_, bytes, sizeof bytes);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) break;  // the terminal has gone
      decoder.feed(bytes, static_cast<size_t>(n), keys);
    } else if (fds[0].revents & POLLNVAL) {
      break;
    }
    for (const Key& key : keys) take(key);
    if (!keys.empty()) {
      std::lock_guard lock(mutex_);
      changed_.notify_all();
    }
  }
  std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

bool TerminalKeyboard::keyWaiting() {
  assert(std::this_thread::get_id() != thread_.get_id());
  std::lock_guard lock(mutex_);
  return !typeAhead_.empty();
}

std::optional<Key> TerminalKeyboard::nextKey() {
  assert(std::this_thread::get_id() != thread_.get_id());
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !typeAhead_.empty() || wakes_ != wakesSeen_ || ended_; });
  // Waiting keys come first: whoever reads them looks at the requests between keys.
  if (typeAhead_.empty()) {
    if (wakes_ == wakesSeen_) return std::nullopt;
    wakesSeen_ = wakes_;
    return Key{0, 0};
  }
  Key key = typeAhead_.front();
  typeAhead_.pop_front();
  return key;
}

void TerminalKeyboard::discardTypeAhead() {
  assert(std::this_thread::get_id() != thread_.get_id());
  std::lock_guard lock(mutex_);
  typeAhead_.clear();
}

}  // namespace logsift
