// The keyboard when standard input is a terminal: the watch. The terminal
// is in raw mode from construction to destruction; a thread reads it,
// decodes keys and keeps the type-ahead, and turns the break, pause and
// printer-echo keys into run requests at once, whatever the run is doing.
//
// Threads: the watch thread alone reads the terminal and owns the decoder;
// it blocks the process signals first and wakes the run's thread after it
// posts a request. The type-ahead, the wake counters and `ended_` are
// shared under `mutex_`; `editing_` and `stopping_` are atomics. Every
// public call but the constructor is the run's thread's (asserted).
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/keyboard.h"

struct termios;

namespace logsift {

// Where the watch posts requests: bits set in one atomic byte.
struct RequestFlags {
  std::atomic<uint8_t>* pending = nullptr;
  uint8_t breakBit = 0;  // Ctrl+C
  uint8_t pauseBit = 0;  // Ctrl+S outside the line editor
  uint8_t echoBit = 0;   // Ctrl+P outside the line editor
};

class TerminalKeyboard final : public Keyboard {
 public:
  static constexpr size_t kTypeAheadLimit = 4096;

  TerminalKeyboard(int fd, RequestFlags flags);
  ~TerminalKeyboard() override;
  TerminalKeyboard(const TerminalKeyboard&) = delete;
  TerminalKeyboard& operator=(const TerminalKeyboard&) = delete;

  bool keyWaiting() override;
  // A key from the type-ahead, waiting for one; with no key waiting, {0, 0}
  // when a request was posted since the last such return; nullopt when the
  // terminal has gone and no key is left.
  std::optional<Key> nextKey() override;
  void discardTypeAhead() override;
  void setEditing(bool editing) override { editing_.store(editing); }

  // Stops the watch and puts the terminal modes back; idempotent.
  void restore();

 private:
  void watch();
  void take(const Key& key);
  void wake();

  int fd_;
  RequestFlags flags_;
  std::unique_ptr<termios> saved_;
  bool rawMode_ = false;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::atomic<bool> editing_{false};
  std::atomic<bool> stopping_{false};

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Key> typeAhead_;
  uint64_t wakes_ = 0;
  uint64_t wakesSeen_ = 0;
  bool ended_ = false;

  std::thread thread_;
};

}  // namespace logsift
