#include "textio/line_editor.h"

#include <string>

#include "base/fatal_error.h"
#include "base/statement_line.h"
#include "textio/edit_keys.h"

namespace logsift {

namespace {

constexpr int kLabelWidth = 8;
constexpr int kFunctionKeys = 10;

// While the editor waits the keyboard is in editing mode and the cursor is
// shown; both are put back however the entry ends (Enter, break, failure).
class EditingScope {
 public:
  EditingScope(Keyboard& keyboard, ConsoleOut& console) : keyboard_(keyboard), console_(console) {
    keyboard_.setEditing(true);
  }
  ~EditingScope() {
    keyboard_.setEditing(false);
    console_.hideCursor();
  }
  EditingScope(const EditingScope&) = delete;
  EditingScope& operator=(const EditingScope&) = delete;

 private:
  Keyboard& keyboard_;
  ConsoleOut& console_;
};

}  // namespace

LineEditor::LineEditor(TextIo& io) : io_(io), model_(io.console.model()) {}

std::vector<uint8_t> LineEditor::editLine() {
  line_.clear();
  pending_.clear();
  cursor_ = 0;
  insert_ = false;
  shown_ = 0;
  if (model_ != nullptr) {
    if (model_->cursorColumn() > model_->columns()) model_->newLine();
    startRow_ = model_->cursorRow();
    startOffset_ = model_->cursorColumn() - 1;
  }
  {
    EditingScope scope(io_.keyboard, io_.console);
    for (;;) {
      if (!io_.keyboard.keyWaiting()) {
        putPending();
        showCursor();
        io_.console.flush();
      }
      KeyEvent event = io_.keyboard.nextKey();
      if (event.isEnded()) fail(kInputPastEndOfFile);
      // Requests that came with a key are taken before it acts.
      if (event.isWoken() || requestPending()) serviceRequests();
      if (event.isWoken()) continue;
      if (act(event.key)) break;
    }
  }
  if (model_ != nullptr) {
    leaveCursorAtEnd();
    io_.console.echoOnly(line_);
  } else {
    io_.console.writeBytes(line_);
  }
  return line_;
}

// A key's meaning in the line, and its character when it is one.
// Redirected input cannot carry a zero byte into the line: it stands for
// 0xFE, and a byte 0xFE there is refused with a beep.
EditKey LineEditor::meaningOf(Key key, uint8_t& ch) const {
  ch = key.ch;
  if (key.zeroByte) {
    ch = 0xFE;
    return EditKey::Character;
  }
  if (ch == 0xFE && io_.keyboard.readsBytes()) return EditKey::Beep;
  return classifyKey(key);
}

bool LineEditor::act(Key key) {
  uint8_t ch = 0;
  EditKey what = meaningOf(key, ch);
  if (what == EditKey::Character) {
    typeAhead(ch);
    return false;
  }
  putPending();
  if (endsInsertMode(what)) insert_ = false;
  switch (what) {
    case EditKey::Enter: return true;
    case EditKey::Backspace: backspace(); break;
    case EditKey::Delete: deleteUnderCursor(); break;
    case EditKey::Left: cursorLeft(); break;
    case EditKey::Right: cursorRight(); break;
    case EditKey::Home: cursor_ = 0; break;
    case EditKey::End: cursor_ = line_.size(); break;
    case EditKey::WordLeft: wordLeft(); break;
    case EditKey::WordRight: wordRight(); break;
    case EditKey::EraseToEnd: erase(cursor_, line_.size() - cursor_); break;
    case EditKey::EraseLine: eraseLine(); break;
    case EditKey::Tab: tab(); break;
    case EditKey::Insert: insert_ = !insert_; break;
    case EditKey::Labels: toggleLabels(); break;
    case EditKey::Break: throw BreakEnd{};
    case EditKey::Beep: beep(); break;
    case EditKey::LineFeed:
    case EditKey::Character:
    case EditKey::FunctionKey:
    case EditKey::Ignored: break;
  }
  return false;
}

// Characters typed ahead go into the line together, up to 16 at a time.
void LineEditor::typeAhead(uint8_t ch) {
  if (pending_.size() == kMaxPending) putPending();
  pending_.push_back(ch);
}

// At the start of the line Backspace deletes the character under the cursor.
void LineEditor::backspace() {
  if (cursor_ > 0) {
    --cursor_;
    erase(cursor_, 1);
  } else if (!line_.empty()) {
    erase(0, 1);
  }
}

void LineEditor::deleteUnderCursor() {
  if (cursor_ < line_.size()) erase(cursor_, 1);
}

void LineEditor::cursorLeft() {
  if (cursor_ > 0) --cursor_;
}

// At the end of the line Right types a space.
void LineEditor::cursorRight() {
  if (cursor_ < line_.size()) {
    ++cursor_;
    return;
  }
  static constexpr uint8_t kSpace[] = {' '};
  putCharacters(kSpace);
}

void LineEditor::eraseLine() {
  cursor_ = 0;
  erase(0, line_.size());
}

// Spaces to the next multiple of 8, counted from the line's start.
void LineEditor::tab() {
  std::vector<uint8_t> spaces(8 - cursor_ % 8, ' ');
  putCharacters(spaces);
}

void LineEditor::putPending() {
  if (pending_.empty()) return;
  std::vector<uint8_t> group;
  group.swap(pending_);
  putCharacters(group);
}

// A group that would make the line longer than 255 is refused whole.
void LineEditor::putCharacters(std::span<const uint8_t> chars) {
  size_t grown = insert_ ? line_.size() + chars.size() : std::max(line_.size(), cursor_ + chars.size());
  if (grown > kMaxLine) {
    beep();
    return;
  }
  size_t from = cursor_;
  if (insert_) {
    line_.insert(line_.begin() + static_cast<std::ptrdiff_t>(cursor_), chars.begin(), chars.end());
  } else {
    line_.resize(grown);
    std::copy(chars.begin(), chars.end(), line_.begin() + static_cast<std::ptrdiff_t>(cursor_));
  }
  cursor_ += chars.size();
  redraw(from);
}

void LineEditor::erase(size_t from, size_t count) {
  if (count == 0) return;
  auto first = line_.begin() + static_cast<std::ptrdiff_t>(from);
  line_.erase(first, first + static_cast<std::ptrdiff_t>(count));
  redraw(from);
}

void LineEditor::beep() { io_.console.writeByte(0x07); }

void LineEditor::wordLeft() {
  size_t i = cursor_;
  if (i == 0) return;
  --i;
  while (i > 0 && !isWordCharacter(line_[i])) --i;
  while (i > 0 && isWordCharacter(line_[i - 1])) --i;
  cursor_ = i;
}

void LineEditor::wordRight() {
  size_t i = cursor_;
  while (i < line_.size() && isWordCharacter(line_[i])) ++i;
  while (i < line_.size() && !isWordCharacter(line_[i])) ++i;
  cursor_ = i;
}

// Ten labels of eight columns on the bottom row: the key's number, then
// the start of the text assigned to it (no key has one).
void LineEditor::toggleLabels() {
  labelsShown_ = !labelsShown_;
  if (model_ == nullptr) return;
  int row = model_->rows();
  for (int c = 1; c <= model_->columns(); ++c) model_->setCell(row, c, ' ');
  if (!labelsShown_) return;
  for (int k = 1; k <= kFunctionKeys; ++k) {
    std::string label = std::to_string(k);
    int column = (k - 1) * kLabelWidth + 1;
    for (size_t i = 0; i < label.size() && column + static_cast<int>(i) <= model_->columns(); ++i)
      model_->setCell(row, column + static_cast<int>(i), static_cast<uint8_t>(label[i]));
  }
}

LineEditor::Place LineEditor::placeOf(size_t index) const {
  int linear = startOffset_ + static_cast<int>(index);
  int width = model_->columns();
  return Place{startRow_ + linear / width, linear % width + 1};
}

// Scrolls the text area until the place of `index` lies within it.
void LineEditor::makeRoomFor(size_t index) {
  int bottom = model_->rows() - 1;
  while (placeOf(index).row > bottom && startRow_ > 1) {
    model_->moveCursor(bottom, 1);
    model_->newLine();
    --startRow_;
  }
}

// Only the places from the first changed position on are drawn again,
// and those that a shortened line no longer uses are blanked.
void LineEditor::redraw(size_t from) {
  if (model_ == nullptr) return;
  makeRoomFor(std::max(line_.size(), cursor_));
  for (size_t i = from; i < line_.size(); ++i) {
    Place p = placeOf(i);
    model_->setCell(p.row, p.column, line_[i]);
  }
  for (size_t i = std::max(from, line_.size()); i < shown_; ++i) {
    Place p = placeOf(i);
    model_->setCell(p.row, p.column, ' ');
  }
  shown_ = line_.size();
}

void LineEditor::showCursor() {
  if (model_ == nullptr) return;
  makeRoomFor(cursor_);
  Place p = placeOf(cursor_);
  model_->moveCursor(p.row, p.column);
  io_.console.showTypingCursor(insert_);
}

// Behind the last character, as output would leave it: a line that fills
// its last row leaves the cursor in column W + 1 of that row.
void LineEditor::leaveCursorAtEnd() {
  int width = model_->columns();
  int linear = startOffset_ + static_cast<int>(line_.size());
  if (linear > 0 && linear % width == 0) {
    model_->moveCursor(startRow_ + linear / width - 1, width + 1);
  } else {
    Place p = placeOf(line_.size());
    model_->moveCursor(p.row, p.column);
  }
}

}  // namespace logsift
