// The text input and output of a run held in memory, for the fuzz
// targets: files in a small in-memory file system, keys from a script,
// and a console that writes to the null device (redirected) or draws an
// 80x25 display there.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/keyboard.h"
#include "platform/std_streams.h"
#include "textio/terminal_renderer.h"
#include "textio/text_io.h"

namespace logsift::fuzz {

// Files under the working directory "/run"; "/", "/run" and the
// directories put with `addDirectory` exist. The fast scan reads and
// writes from several threads: every call takes the one lock.
class MemoryFileSystem final : public FileSystem {
 public:
  static constexpr const char* kWorkingDirectory = "/run";

  void put(const std::string& path, std::string bytes) { files_[path] = std::move(bytes); }
  void addDirectory(const std::string& path) { directories_.push_back(path); }
  // The file's bytes, or nullopt when it does not exist.
  std::optional<std::string> contents(const std::string& path) const;

  IoResult openRead(const std::string& path) override;
  IoResult openWrite(const std::string& path) override;
  IoResult create(const std::string& path) override;
  IoResult openAppend(const std::string& path) override;
  IoResult read(int fd, void* buffer, size_t count) override;
  bool canReadAt(int fd) override;
  IoResult readAt(int fd, void* buffer, size_t count, uint64_t offset) override;
  IoResult write(int fd, const void* buffer, size_t count) override;
  IoResult truncateHere(int fd) override;
  IoResult close(int fd) override;
  bool isCharDevice(int) override { return false; }
  IoResult setRaw(int) override { return {}; }
  bool isDirectory(const std::string& path) override;
  IoResult listDirectory(const std::string& path, std::vector<std::string>& names) override;
  std::string currentDirectory() override { return kWorkingDirectory; }

 private:
  struct Handle {
    std::string path;
    size_t offset = 0;
  };
  IoResult openHandle(const std::string& path, size_t offset);
  mutable std::recursive_mutex mutex_;
  std::map<std::string, std::string> files_;
  std::vector<std::string> directories_{"/", kWorkingDirectory};
  std::map<int, Handle> handles_;
  int next_ = 3;
};

// Keys from a script; a pause is a moment with no key waiting, a wake one
// in which a wait for a key is woken as for a run request. The end of the
// script is the end of input.
class ScriptKeyboard final : public Keyboard {
 public:
  void type(Key key) { script_.push_back(KeyEvent::pressed(key)); }
  void pause() { script_.push_back(std::nullopt); }
  void wake() {
    pause();
    script_.push_back(KeyEvent::woken());
  }
  bool keyWaiting() override;
  KeyEvent nextKey() override;
  void discardTypeAhead() override;
  bool readsBytes() const override { return readsBytes_; }
  void setReadsBytes(bool bytes) { readsBytes_ = bytes; }

 private:
  std::deque<std::optional<KeyEvent>> script_;  // nullopt: a pause
  bool readsBytes_ = false;
};

class FixedClock final : public Clock {
 public:
  CalendarDate today() override { return {1998, 7, 14}; }
};

// One run's text input and output, with its console on the null device.
struct FuzzIo {
  enum class Console { Redirected, Display };
  // A display's cursor starts at `row`, column 1. With `capture`, what
  // reaches standard output is kept for `screen`.
  explicit FuzzIo(Console kind = Console::Redirected, int row = 1, bool capture = false);
  // Everything written to standard output so far.
  std::string screen();
  ~FuzzIo();
  FuzzIo(const FuzzIo&) = delete;
  FuzzIo& operator=(const FuzzIo&) = delete;

  int nullFd;
  StdOutput out;
  std::unique_ptr<DisplayModel> model;
  std::unique_ptr<TerminalRenderer> renderer;
  std::unique_ptr<ConsoleOut> console;
  MemoryFileSystem fs;
  ScriptKeyboard keyboard;
  FixedClock clock;
  StringPool pool;
  ChannelTable channels;
  TextIo io;
};

// Every byte of a file open at `fd`, from its start.
std::string contentsOf(int fd);

// Stops the fuzzer with a message naming what broke; libFuzzer saves the input.
[[noreturn]] void broken(const std::string& what);

}  // namespace logsift::fuzz
