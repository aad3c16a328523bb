// The text input and output of a run, assembled in memory for unit tests:
// a scripted keyboard, one file served from memory, and a console that is
// either redirected standard output or an 80x25 display, with standard
// output captured in a temporary file.
#pragma once
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/keyboard.h"
#include "platform/std_streams.h"
#include "textio/terminal_renderer.h"
#include "textio/text_io.h"

namespace logsift::testing {

// Keys as a typist gives them: bursts of typed-ahead keys, with pauses in
// which no key is waiting. The end of the script is the end of input.
class TypistKeyboard final : public Keyboard {
 public:
  bool keyWaiting() override;
  KeyEvent nextKey() override;
  void discardTypeAhead() override { script_.clear(); }
  bool readsBytes() const override { return readsBytes_; }

  // Each key typed on its own: nothing is waiting before any of them.
  void typeSlowly(const std::vector<Key>& keys);
  // A pause, then the keys typed ahead together.
  void typeAhead(const std::vector<Key>& keys);
  // A pause, then a wait for a key woken as for a run request.
  void wakeUp();
  void setReadsBytes(bool bytes) { readsBytes_ = bytes; }
  size_t keysLeft() const;
  // Called when the program waits for a key after it found none waiting.
  std::function<void()> atPause;

 private:
  std::deque<std::optional<KeyEvent>> script_;  // nullopt: a pause
  bool readsBytes_ = false;
  bool waitedEmpty_ = false;
};

// Characters as keys.
std::vector<Key> chars(std::string_view text);
inline Key extended(uint8_t code) { return Key{0, code}; }

// A file system holding one file, found under any name in the current directory.
class OneFileSystem final : public FileSystem {
 public:
  explicit OneFileSystem(std::string bytes) : bytes_(std::move(bytes)) {}
  IoResult openRead(const std::string&) override { return {3, 0}; }
  IoResult openWrite(const std::string&) override { return {0, 13}; }
  IoResult create(const std::string&) override { return {0, 13}; }
  IoResult openAppend(const std::string&) override { return {0, 13}; }
  IoResult read(int fd, void* buffer, size_t count) override;
  IoResult write(int, const void*, size_t) override { return {0, 9}; }
  IoResult truncateHere(int) override { return {}; }
  IoResult close(int) override { return {}; }
  bool isCharDevice(int) override { return false; }
  IoResult setRaw(int) override { return {}; }
  bool isDirectory(const std::string& path) override { return path == "/"; }
  IoResult listDirectory(const std::string&, std::vector<std::string>& names) override;
  std::string currentDirectory() override { return "/"; }

 private:
  std::string bytes_;
  size_t offset_ = 0;
};

class RigClock final : public Clock {
 public:
  CalendarDate today() override { return {1998, 7, 14}; }
};

struct TextIoRig {
  enum class Console { Redirected, Display };
  explicit TextIoRig(Console kind = Console::Redirected, std::string file = "");
  ~TextIoRig();

  // What reached standard output so far (display drawing included).
  std::string stdoutBytes();
  // A display row as text, trailing blanks removed.
  std::string row(int r) const;

  std::FILE* captured;
  StdOutput out;
  std::unique_ptr<DisplayModel> model;
  std::unique_ptr<TerminalRenderer> renderer;
  std::unique_ptr<ConsoleOut> console;
  TypistKeyboard keyboard;
  OneFileSystem fs;
  RigClock clock;
  StringPool pool;
  ChannelTable channels;
  TextIo io;
};

}  // namespace logsift::testing
