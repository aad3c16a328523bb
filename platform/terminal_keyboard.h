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
//
// When no thread can be had (a limit of threads or of memory), the run's
// thread reads the terminal itself whenever it asks for keys; Ctrl+C then
// reaches the run as SIGINT (the terminal keeps that one signal key), and
// Ctrl+S and Ctrl+P are seen only while the program reads keys.
#pragma once
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/key_decoder.h"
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
  // The watch thread's name, as `ps -L` and /proc show it.
  static constexpr const char* kWatchThreadName = "keyboard watch";

  // `watched`: whether to try for the watch thread at all.
  TerminalKeyboard(int fd, RequestFlags flags, bool watched = true);
  ~TerminalKeyboard() override;
  TerminalKeyboard(const TerminalKeyboard&) = delete;
  TerminalKeyboard& operator=(const TerminalKeyboard&) = delete;

  bool keyWaiting() override;
  // A key from the type-ahead, waiting for one; with no key waiting, woken
  // when a request was posted since the last such return; ended when the
  // terminal has gone and no key is left.
  KeyEvent nextKey() override;
  void discardTypeAhead() override;
  void setEditing(bool editing) override { editing_.store(editing); }

  // Stops the watch and puts the terminal modes back; idempotent.
  void restore();
  // The modes found at start, for a while; then the keyboard's own again.
  void releaseTerminal() override;
  void retakeTerminal() override;
  // Whether a thread watches the terminal (else the run's thread reads it).
  bool watched() const { return thread_.joinable(); }

 private:
  enum class Pump { Keys, Quiet, Interrupted, Gone };
  void watch();
  // Waits up to `timeoutMs` (-1: without limit) for the terminal or the
  // wake pipe, then takes what they hold.
  Pump pump(int timeoutMs);
  void take(const Key& key);
  void wake();
  bool typeAheadEmpty() const { return count_ == 0; }
  Key popKey();

  int fd_;
  RequestFlags flags_;
  std::unique_ptr<termios> saved_;
  std::unique_ptr<termios> own_;  // the modes the keyboard reads in
  bool rawMode_ = false;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::atomic<bool> editing_{false};
  std::atomic<bool> stopping_{false};
  KeyDecoder decoder_;      // the watch's, or the run thread's without one
  std::vector<Key> keys_;   // the keys of one pump, room kept

  std::mutex mutex_;
  std::condition_variable changed_;
  std::array<Key, kTypeAheadLimit> typeAhead_{};  // a ring: nothing is allocated for a key
  size_t head_ = 0;
  size_t count_ = 0;
  uint64_t wakes_ = 0;
  uint64_t wakesSeen_ = 0;
  bool ended_ = false;

  std::thread thread_;
};

}  // namespace logsift
