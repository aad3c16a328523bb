/*
 * Turns the model's changes into one string of escape sequences, with the cursor placed last
 * because drawing rows moves it.
 */
#include "platform/terminal_renderer.h"

#include <string>

namespace logsift {

void TerminalRenderer::render(DisplayModel& model) {
  DisplayModel::Changes changes = model.takeChanges();
  std::string seq;
  if (changes.cleared) seq += "\x1b[H\x1b[2J";
  for (int r = 1; r <= model.rows(); ++r) {
    if (!changes.dirtyRows[r - 1] && !changes.cleared) continue;
    seq += "\x1b[" + std::to_string(r) + ";1H";
    for (int c = 1; c <= model.columns(); ++c) {
      uint8_t ch = model.cell(r, c).ch;
      // A control byte sent as it is could move the cursor, so it becomes a space.
      seq.push_back((ch >= 0x20 && ch < 0x7F) ? static_cast<char>(ch) : ' ');
    }
  }
  for (int i = 0; i < changes.bells; ++i) seq.push_back('\a');
  // Column 81 of 80 is drawn at 80.
  int col = model.cursorColumn() > model.columns() ? model.columns() : model.cursorColumn();
  seq += "\x1b[" + std::to_string(model.cursorRow()) + ";" + std::to_string(col) + "H";
  out_.write(seq);
}

void TerminalRenderer::showCursor(bool shown) { out_.write(shown ? "\x1b[?25h" : "\x1b[?25l"); }

}  // namespace logsift
