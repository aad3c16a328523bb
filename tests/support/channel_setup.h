// A channel table over a scratch directory, for tests of the file layer:
// the working directory is the scratch directory while the setup lives,
// console output goes to a file that can be read back, and the keyboard
// plays a fixed list of keys.
#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/keyboard.h"
#include "platform/std_streams.h"
#include "support/failure_of.h"
#include "support/fake_file_system.h"
#include "support/run_binary.h"
#include "textio/console_out.h"
#include "textio/file_channel.h"
#include "textio/string_pool.h"

namespace logsift::testing {

class ScriptedKeyboard final : public Keyboard {
 public:
  void type(std::string_view bytes) {
    for (char c : bytes) keys_.push_back(Key{static_cast<uint8_t>(c), 0});
  }
  void press(Key key) { keys_.push_back(key); }
  bool keyWaiting() override { return !keys_.empty(); }
  KeyEvent nextKey() override {
    if (keys_.empty()) return KeyEvent::ended();
    Key k = keys_.front();
    keys_.pop_front();
    return KeyEvent::pressed(k);
  }
  void discardTypeAhead() override { keys_.clear(); }

 private:
  std::deque<Key> keys_;
};

// Changes the working directory for its lifetime.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& directory);
  ~WorkingDirectory();
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::string previous_;
};

struct ChannelSetup {
  ChannelSetup();
  ~ChannelSetup();

  // Opens the typed name; the failure number, or 0 on success.
  int open(const std::string& name, int channel, int mode);
  // Writes the bytes to `channel` as a print statement does.
  void write(int channel, std::string_view bytes);
  // Reads `count` bytes with one fixed-length read.
  std::string readFixed(int count, int channel);
  // What the console has written to standard output so far.
  std::string consoleText();

  ScratchDir dir;
  WorkingDirectory cwd{dir.path()};
  FakeFileSystem fs;
  StringPool pool;
  std::string consolePath;
  int consoleFd = -1;
  std::unique_ptr<StdOutput> out;
  std::unique_ptr<ConsoleOut> console;
  ScriptedKeyboard keyboard;
  std::unique_ptr<ChannelTable> channels;
};


}  // namespace logsift::testing
