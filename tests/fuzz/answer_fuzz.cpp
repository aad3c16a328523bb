// Any key stream as the operator's answer: the entry returns one item of
// at most 255 characters, with the blanks at its edges removed unless it
// was quoted, asking again after "Redo from start" as often as needed; or
// it ends with a break or with "Input past end of file" when the keys run
// out. Input bytes as for the line editor's target.
#include <cstdint>
#include <string>

#include "base/fatal_error.h"
#include "broken.h"
#include "rig/text_io_rig.h"
#include "textio/item_input.h"

using namespace logsift;
using logsift::fuzz::broken;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size == 0) return 0;
  const bool display = (bytes[0] & 1) != 0;
  testing::TextIoRig rig({.console = display ? testing::RigOptions::Console::Display
                                             : testing::RigOptions::Console::Redirected,
                          .cursorRow = 1 + (bytes[0] >> 1) % 25,
                          .keepOutput = false});
  rig.keyboard.setReadsBytes(!display && (bytes[0] & 0x80) != 0);
  for (size_t i = 1; i < size; ++i) {
    if (bytes[i] == 0xFF) {
      rig.keyboard.pause();
    } else if (bytes[i] == 0x00 && i + 1 < size) {
      uint8_t code = bytes[++i];
      if (code == 0x00) {
        rig.keyboard.wake();
      } else {
        rig.keyboard.type(code == 0xFF ? Key::ofZeroByte() : Key{0, code});
      }
    } else {
      rig.keyboard.type(Key{bytes[i], 0});
    }
  }
  std::string item;
  try {
    Str answer = promptForItems(rig.io, Str());
    item = toStdString(rig.pool, answer);
    releaseIfTemp(rig.pool, answer);
  } catch (const FatalError& e) {
    if (e.number != 62) broken("failure " + std::to_string(e.number));
    return 0;
  } catch (const BreakEnd&) {
    return 0;
  }
  if (item.size() > 255) broken("an answer of " + std::to_string(item.size()));
  if (item.find('\0') != std::string::npos) broken("a zero byte in the answer");
  // Only a quoted item keeps blanks at its edges, and it holds no double quote.
  bool edges = !item.empty() && (item.front() == ' ' || item.front() == '\t' || item.back() == ' ');
  if (edges && item.find('"') != std::string::npos) broken("an answer no line gives: " + item);
  if (rig.pool.tempsInUse() != 0) broken("intermediate strings left over");
  return 0;
}
