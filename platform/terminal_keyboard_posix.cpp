#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <new>
#include <system_error>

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
constexpr size_t kReadBytes = 256;

// Every key as a byte: no line discipline, no echo, no signal keys, no flow
// control (Ctrl+S, Ctrl+Q), CR kept as CR. Output is untouched.
termios rawModes(const termios& saved) {
  termios raw = saved;
  raw.c_iflag &= static_cast<tcflag_t>(~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF));
  raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON | ISIG | IEXTEN));
  raw.c_cflag &= static_cast<tcflag_t>(~(CSIZE | PARENB));
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

// Without a watch thread, Ctrl+C alone stays a signal key, so that it ends
// the run whatever the run's thread is doing; Ctrl+Z and Ctrl+\ are bytes.
termios unwatchedModes(const termios& saved) {
  termios modes = rawModes(saved);
  modes.c_lflag |= ISIG | NOFLSH;
  modes.c_cc[VINTR] = kCtrlC;
  modes.c_cc[VQUIT] = _POSIX_VDISABLE;
  modes.c_cc[VSUSP] = _POSIX_VDISABLE;
  return modes;
}

}  // namespace

TerminalKeyboard::TerminalKeyboard(int fd, RequestFlags flags, bool watched) : fd_(fd), flags_(flags) {
  keys_.reserve(2 * kReadBytes);
  auto modes = std::make_unique<termios>();
  if (::tcgetattr(fd_, modes.get()) == 0) {
    saved_ = std::move(modes);
    own_ = std::make_unique<termios>(rawModes(*saved_));
    guardTerminalModes(fd_, saved_.get());
    rawMode_ = ::tcsetattr(fd_, TCSANOW, own_.get()) == 0;
    if (!rawMode_) guardTerminalModes(fd_, nullptr);
  }
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    setSignalWakeFd(wakeWrite_);
  }
  if (watched) {
    try {
      thread_ = std::thread([this] { watch(); });
    } catch (const std::system_error&) {
      // No thread to be had: the run's thread reads the terminal itself.
    }
  }
  if (!thread_.joinable() && rawMode_) {
    *own_ = unwatchedModes(*saved_);
    ::tcsetattr(fd_, TCSANOW, own_.get());
  }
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

void TerminalKeyboard::releaseTerminal() {
  if (rawMode_) ::tcsetattr(fd_, TCSANOW, saved_.get());
}

void TerminalKeyboard::retakeTerminal() {
  if (rawMode_) ::tcsetattr(fd_, TCSANOW, own_.get());
}

void TerminalKeyboard::wake() {
  if (wakeWrite_ < 0) return;
  char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(wakeWrite_, &byte, 1);
}

Key TerminalKeyboard::popKey() {
  Key key = typeAhead_[head_];
  head_ = (head_ + 1) % kTypeAheadLimit;
  --count_;
  return key;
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
      if (count_ < kTypeAheadLimit) typeAhead_[(head_ + count_++) % kTypeAheadLimit] = key;
      return;
    }
    // The break, pause and echo keys never reach the type-ahead.
    flags_.pending->fetch_or(request);
    ++wakes_;
  }
  // The run's thread may be blocked in an open, a read or a write.
  if (!onRunThread()) wakeRunThread();
}

TerminalKeyboard::Pump TerminalKeyboard::pump(int timeoutMs) {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
  nfds_t count = wakeRead_ >= 0 ? 2 : 1;
  int ready = ::poll(fds, count, timeoutMs);
  if (ready < 0) return errno == EINTR ? Pump::Interrupted : Pump::Gone;
  Pump result = Pump::Quiet;
  keys_.clear();
  try {
    if (ready == 0) decoder_.timeout(keys_);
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
      uint8_t bytes[kReadBytes];
      ssize_t n = ::read(fd_, bytes, sizeof bytes);
      if (n < 0 && errno == EINTR) return Pump::Interrupted;
      if (n < 0 && errno == EAGAIN) return Pump::Quiet;
      if (n <= 0) return Pump::Gone;  // the terminal has gone
      decoder_.feed(bytes, static_cast<size_t>(n), keys_);
    } else if (fds[0].revents & POLLNVAL) {
      return Pump::Gone;
    }
  } catch (const std::bad_alloc&) {
    // No memory for the decoder: the bytes of this round are lost, nothing else.
  }
  for (const Key& key : keys_) take(key);
  if (!keys_.empty()) {
    result = Pump::Keys;
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  }
  return result;
}

void TerminalKeyboard::watch() {
  blockRunSignals();
  ::pthread_setname_np(::pthread_self(), kWatchThreadName);
  for (;;) {
    // Without a wake pipe the watch looks for the stop request now and then.
    int wait = decoder_.pending() ? kEscapeQuietMs : (wakeRead_ >= 0 ? -1 : kStopPollMs);
    Pump got = pump(wait);
    if (stopping_.load()) return;
    if (got == Pump::Gone) break;
  }
  std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

bool TerminalKeyboard::keyWaiting() {
  assert(std::this_thread::get_id() != thread_.get_id());
  if (!thread_.joinable() && pump(0) == Pump::Gone) {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  std::lock_guard lock(mutex_);
  return !typeAheadEmpty();
}

KeyEvent TerminalKeyboard::nextKey() {
  assert(std::this_thread::get_id() != thread_.get_id());
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (thread_.joinable())
        changed_.wait(lock, [&] { return !typeAheadEmpty() || wakes_ != wakesSeen_ || ended_; });
      // Waiting keys come first: whoever reads them looks at the requests between keys.
      if (!typeAheadEmpty()) return KeyEvent::pressed(popKey());
      if (wakes_ != wakesSeen_) {
        wakesSeen_ = wakes_;
        return KeyEvent::woken();
      }
      if (ended_) return KeyEvent::ended();
    }
    // No watch thread: this thread waits for the terminal itself.
    enterWait();
    Pump got = pump(decoder_.pending() ? kEscapeQuietMs : -1);
    leaveWait();
    if (got == Pump::Gone) {
      std::lock_guard lock(mutex_);
      ended_ = true;
    } else if (got == Pump::Interrupted && waitInterrupted()) {
      return KeyEvent::woken();
    }
  }
}

void TerminalKeyboard::discardTypeAhead() {
  assert(std::this_thread::get_id() != thread_.get_id());
  std::lock_guard lock(mutex_);
  head_ = 0;
  count_ = 0;
}

}  // namespace logsift
