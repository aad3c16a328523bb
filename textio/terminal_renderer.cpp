#include "textio/terminal_renderer.h"

#include <algorithm>

#include "platform/terminal_posix.h"
#include "platform/terminal_sequences.h"
#include "textio/cp437.h"

namespace logsift {

namespace {

// All three codes look empty in code page 437, so trailing ones can be erased instead of written.
bool blank(uint8_t ch) { return ch == ' ' || ch == 0x00 || ch == 0xFF; }

// Digits come out lowest first and are pushed in reverse: 25 is stored as '5', '2' and appended as
// "25". The do-while makes 0 yield "0"; n must not be negative.
void appendNumber(std::string& s, int n) {
  char digits[12];
  int k = 0;
  do {
    digits[k++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (k > 0) s.push_back(digits[--k]);
}

}  // namespace

void TerminalRenderer::moveTo(int row, int column) {
  batch_ += sequence::kCsi;
  appendNumber(batch_, row);
  batch_.push_back(';');
  appendNumber(batch_, column);
  batch_.push_back(sequence::kCursorTo);
}

void TerminalRenderer::begin(const DisplayModel& model) {
  begun_ = true;
  batch_ += sequence::kDefaultAttributes;
  batch_ += sequence::kHideCursor;
  if (tallEnough(model)) {
    batch_ += sequence::kCsi;
    batch_ += "1;";
    appendNumber(batch_, model.bottom());
    batch_.push_back(sequence::kScrollRegion);
  } else {
    // The text area is not all on the screen: it is redrawn, never scrolled.
    batch_ += sequence::kNoScrollRegion;
  }
  cursorShown_ = false;
  cursorRow_ = 0;  // the region setting homes the cursor
}

int TerminalRenderer::lastDrawnRow(const DisplayModel& model) const {
  return tallEnough(model) ? model.rows() : terminalRows_;
}

// Trailing blanks are trimmed and erased instead: with text ending at column 12 of 80, twelve
// cells are written and the rest is cleared. A blank row is only an erase.
void TerminalRenderer::drawRow(const DisplayModel& model, int row) {
  int width = std::min(model.columns(), terminalColumns_);
  int last = width;
  while (last > 0 && blank(model.cell(row, last).ch)) --last;
  moveTo(row, 1);
  for (int c = 1; c <= last; ++c) batch_ += cp437Utf8(model.cell(row, c).ch);
  // A row written to the terminal's last column leaves its cursor there
  // with the wrap pending; an erase then would take that last character.
  if (last < terminalColumns_) batch_ += sequence::kEraseRowRest;
  // Drawing moved the cursor, so its place is unknown and render has to position it again.
  cursorRow_ = 0;
}

void TerminalRenderer::render(DisplayModel& model) {
  batch_.clear();
  if (!begun_) begin(model);
  const DisplayModel::Changes& changes = model.changes();
  // A render that only moves the cursor or rings the bell does not hide the cursor first.
  bool drawing = whole_ || changes.cleared || changes.scrolls > 0 ||
                 std::find(changes.dirtyRows.begin(), changes.dirtyRows.end(), true) != changes.dirtyRows.end();
  if (drawing && cursorShown_) {
    batch_ += sequence::kHideCursor;
    cursorShown_ = false;
  }

  // Scrolled-out content is gone from the model: once the text area has
  // scrolled by its whole height, redrawing it is the same and cheaper.
  bool redrawAll = whole_;
  bool redrawTextArea = false;
  if (whole_) {
    begin(model);
    batch_ += sequence::kEraseScreen;
    shapeSet_ = false;
    whole_ = false;
  } else if (changes.cleared) {
    batch_ += sequence::kEraseScreen;
  } else if (changes.scrolls >= model.bottom() || (changes.scrolls > 0 && !tallEnough(model))) {
    redrawTextArea = true;
  } else if (changes.scrolls > 0) {
    moveTo(model.bottom(), 1);
    batch_.append(static_cast<size_t>(changes.scrolls), sequence::kScroll);
    cursorRow_ = 0;
  }
  for (int r = 1; r <= lastDrawnRow(model); ++r) {
    if (redrawAll || changes.dirtyRows[r - 1] || (redrawTextArea && r <= model.bottom())) drawRow(model, r);
  }
  batch_.append(static_cast<size_t>(changes.bells), sequence::kBell);

  // The cursor is held inside what is drawn: column 70 becomes 60 on a terminal 60 columns wide.
  int row = std::min(model.cursorRow(), lastDrawnRow(model));
  int column = std::min({model.cursorColumn(), model.columns(), terminalColumns_});
  if (cursorRow_ != row || cursorColumn_ != column) {
    moveTo(row, column);
    cursorRow_ = row;
    cursorColumn_ = column;
  }
  if (model.cursorVisible()) {
    if (!shapeSet_ || shape_ != model.cursorShape()) {
      shape_ = model.cursorShape();
      shapeSet_ = true;
      batch_ += shape_ == DisplayModel::CursorShape::Block ? sequence::kBlockCursor : sequence::kUnderlineCursor;
    }
    if (!cursorShown_) {
      batch_ += sequence::kShowCursor;
      cursorShown_ = true;
    }
  } else if (cursorShown_) {
    batch_ += sequence::kHideCursor;
    cursorShown_ = false;
  }
  model.resetChanges();
  out_.write(batch_);
}

// Pending changes are drawn before the restore sequence, which goes out at most once; the
// disarming happens even if nothing was ever drawn.
void TerminalRenderer::restore(DisplayModel& model) {
  if (begun_ && !restored_) {
    render(model);
    restored_ = true;
    out_.write(terminalRestoreSequence());
  }
  disarmTerminalRestore();
}

void TerminalRenderer::release(DisplayModel& model) {
  if (!begun_ || restored_) return;
  render(model);
  out_.write(terminalRestoreSequence());
  // Recorded as shown so that the next render hides the cursor before it draws.
  cursorShown_ = true;
  whole_ = true;  // what the terminal shows meanwhile is not the display's
}

// After the end's restore a redraw takes the terminal once more (a resize
// that came as the run ended), and the next restore hands it back again.
void TerminalRenderer::redraw(DisplayModel& model) {
  TerminalSize size = terminalSize(out_.fd());
  if (size.columns > 0) terminalColumns_ = size.columns;
  if (size.rows > 0) terminalRows_ = size.rows;
  if (!begun_) return;
  if (restored_) {
    restored_ = false;
    armTerminalRestore(out_.fd());
  }
  whole_ = true;
  render(model);
}

}  // namespace logsift
