// Draws the display model on a VT/ANSI terminal: the changes since the
// last render, translated into one batch of bytes for standard output.
// The main screen is drawn on (no alternate screen), so what the terminal
// showed before the run stays above the display and the display stays
// after the run.
//
// It writes the escape sequences of platform/terminal_sequences.h that
// draw (the scroll region rows 1 to R-1, or none on a terminal shorter
// than R rows), and at the end the restore sequence. Cell bytes go out as
// the UTF-8 of their code page 437 glyphs.
#pragma once
#include <string>

#include "platform/std_streams.h"
#include "textio/display_renderer.h"

namespace logsift {

class TerminalRenderer final : public DisplayRenderer {
 public:
  // `terminalColumns`, `terminalRows`: the terminal's own size; rows are
  // cut at its right edge when it is narrower than the display, and the
  // rows below its last are not drawn when it is shorter (0: as the display).
  explicit TerminalRenderer(StdOutput& out, int terminalColumns = 80, int terminalRows = 0)
      : out_(out), terminalColumns_(terminalColumns > 0 ? terminalColumns : 80), terminalRows_(terminalRows) {}
  void render(DisplayModel& model) override;
  void restore(DisplayModel& model) override;
  void release(DisplayModel& model) override;
  // Takes the terminal's size anew (TIOCGWINSZ on standard output) first;
  // after `restore` it takes the terminal again, until the next `restore`.
  void redraw(DisplayModel& model) override;

 private:
  void begin(const DisplayModel& model);
  // The terminal holds every row of the display: the text area can be its
  // scroll region.
  bool tallEnough(const DisplayModel& model) const { return terminalRows_ <= 0 || terminalRows_ >= model.rows(); }
  int lastDrawnRow(const DisplayModel& model) const;
  void drawRow(const DisplayModel& model, int row);
  void moveTo(int row, int column);

  StdOutput& out_;
  int terminalColumns_;
  int terminalRows_;
  std::string batch_;
  bool begun_ = false;
  bool whole_ = false;  // the next render draws the whole screen
  bool restored_ = false;
  bool cursorShown_ = false;
  bool shapeSet_ = false;
  DisplayModel::CursorShape shape_ = DisplayModel::CursorShape::Underline;
  int cursorRow_ = 0;  // where the terminal's cursor was left; 0: not known
  int cursorColumn_ = 0;
};

}  // namespace logsift
