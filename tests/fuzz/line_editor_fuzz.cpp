// Any key stream into the line editor, on a display or with standard
// output redirected: the entry ends only with Enter (a line of at most
// 255 characters), a break (Ctrl+C) or "Input past end of file" when the
// keys run out. A line of typed characters alone is the characters typed;
// on the display the line stands where the entry began, whatever editing
// it went through, with blanks behind it.
//
// Input bytes: 0xFF is a pause (no key waiting), 0x00 and the next byte a
// key without a character of that key code (0x00 0x00 a wait woken as for
// a run request, 0x00 0xFF the zero byte of redirected input), any other
// byte a character key. The first byte chooses the console and the
// entry's row.
#include <cstdint>
#include <string>
#include <vector>

#include "base/fatal_error.h"
#include "broken.h"
#include "rig/text_io_rig.h"
#include "textio/line_editor.h"

using namespace logsift;
using logsift::fuzz::broken;

namespace {

// The keys that only put a character into the line.
bool onlyCharacter(const Key& key) {
  if (key.ch == 0) return false;
  if (key.ch >= 0x20 && key.ch != 0xFE) return true;
  for (int c : {0x01, 0x04, 0x0F, 0x10, 0x11, 0x13, 0x16, 0x17, 0x18, 0x19, 0x1A})
    if (key.ch == c) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size == 0) return 0;
  const bool display = (bytes[0] & 1) != 0;
  const int row = 1 + (bytes[0] >> 1) % 24;
  testing::TextIoRig rig({.console = display ? testing::RigOptions::Console::Display
                                             : testing::RigOptions::Console::Redirected,
                          .cursorRow = row,
                          .keepOutput = false});
  rig.keyboard.setReadsBytes(!display && (bytes[0] & 0x80) != 0);
  std::vector<Key> keys;
  bool plain = true;  // characters only, up to the first Enter
  bool entered = false;
  std::string typed;
  for (size_t i = 1; i < size; ++i) {
    if (bytes[i] == 0xFF) {
      rig.keyboard.pause();
      continue;
    }
    Key key = bytes[i] == 0x00 && i + 1 < size ? Key{0, bytes[++i]} : Key{bytes[i], 0};
    if (key == Key{0, 0}) {
      rig.keyboard.wake();
      continue;
    }
    if (key == Key{0, 0xFF}) key = Key::ofZeroByte();
    rig.keyboard.type(key);
    if (entered) continue;
    if (key.ch == '\r') {
      entered = true;
    } else if (onlyCharacter(key)) {
      typed.push_back(static_cast<char>(key.ch));
    } else {
      plain = false;
    }
  }
  LineEditor editor(rig.io);
  std::vector<uint8_t> line;
  int failure = 0;
  bool brokenOff = false;
  try {
    line = editor.editLine();
  } catch (const FatalError& e) {
    failure = e.number;
  } catch (const BreakEnd&) {
    brokenOff = true;
  }
  if (failure != 0 && failure != 62) broken("failure " + std::to_string(failure));
  if (brokenOff || failure != 0) return 0;
  if (line.size() > LineEditor::kMaxLine) broken("a line of " + std::to_string(line.size()));
  std::string got(line.begin(), line.end());
  if (plain && entered && typed.size() <= LineEditor::kMaxLine && got != typed)
    broken("typed characters came out otherwise: " + got);
  // On the display, from where the entry began (no scrolling below row 21).
  if (display && row <= 21) {
    for (size_t i = 0; i < 4 * 80; ++i) {
      const int r = row + static_cast<int>(i / 80);
      const int c = 1 + static_cast<int>(i % 80);
      uint8_t want = i < line.size() ? line[i] : ' ';
      if (rig.model->cell(r, c).ch != want) broken("the display does not show the line at " + std::to_string(i));
    }
  }
  return 0;
}
