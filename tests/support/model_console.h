// The console of a run, drawn on the display model alone: what the print
// statements make of a text, to compare with a real terminal's screen.
#pragma once
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/std_streams.h"
#include "textio/console_out.h"
#include "textio/display_model.h"
#include "textio/file_channel.h"
#include "textio/string_pool.h"
#include "textio/terminal_renderer.h"
#include "textio/text_io.h"

namespace logsift::testing {

class NoKeys final : public Keyboard {
 public:
  bool keyWaiting() override { return false; }
  KeyEvent nextKey() override { return KeyEvent::ended(); }
  void discardTypeAhead() override {}
};

// /dev/null, open for writing.
class NullDevice {
 public:
  NullDevice();
  ~NullDevice();
  NullDevice(const NullDevice&) = delete;
  NullDevice& operator=(const NullDevice&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Print statements on a console whose display is drawn by the terminal
// renderer into /dev/null (its writes counted by `out`).
struct ModelConsole {
  explicit ModelConsole(int rows = 25, int cursorRow = 1, int cursorColumn = 1);
  void line(std::string_view text);

  NullDevice device;
  StdOutput out;
  DisplayModel model;
  TerminalRenderer renderer;
  ConsoleOut console;
  StringPool pool;
  NoKeys keys;
  ChannelTable channels;
  TextIo io;
};

// A row's bytes with trailing blanks removed.
std::string rowBytes(const DisplayModel& model, int row);
// The display's rows as a UTF-8 terminal shows them (code page 437
// glyphs), trailing blanks removed.
std::vector<std::string> screenRows(const DisplayModel& model);

}  // namespace logsift::testing
