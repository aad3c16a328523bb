// The keyboard line editor: the operator types and edits one line of up
// to 255 characters, shown where the entry began and wrapping onto the
// following rows. Typed-ahead characters go into the line in groups.
//
// Invariants: 0 <= cursor <= line length <= 255; at most 16 characters
// pending; the display shows the line as of the last redraw, whose
// length is `shown_`.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "textio/edit_keys.h"
#include "textio/text_io.h"

namespace logsift {

class LineEditor {
 public:
  static constexpr size_t kMaxLine = 255;
  static constexpr size_t kMaxPending = 16;

  explicit LineEditor(TextIo& io);

  // Lets the operator type one line; returns it when Enter is pressed.
  // The cursor is left behind the line's last character.
  std::vector<uint8_t> editLine();

 private:
  // Acts on one key; true when the entry is over.
  bool act(Key key);
  EditKey meaningOf(Key key, uint8_t& ch) const;

  // One function a key action.
  void typeAhead(uint8_t ch);
  void backspace();
  void deleteUnderCursor();
  void cursorLeft();
  void cursorRight();
  void wordLeft();
  void wordRight();
  void eraseLine();
  void tab();
  void toggleLabels();
  void beep();

  void putPending();
  void putCharacters(std::span<const uint8_t> chars);
  void erase(size_t from, size_t count);

  // The display side; nothing is drawn when standard output is redirected.
  struct Place {
    int row;
    int column;
  };
  Place placeOf(size_t index) const;
  void makeRoomFor(size_t index);
  void redraw(size_t from);
  void showCursor();
  void leaveCursorAtEnd();

  TextIo& io_;
  DisplayModel* model_;
  std::vector<uint8_t> line_;
  size_t cursor_ = 0;
  bool insert_ = false;
  std::vector<uint8_t> pending_;
  bool labelsShown_ = false;
  int startRow_ = 1;
  int startOffset_ = 0;  // columns before the line's first character on its first row
  size_t shown_ = 0;
};

}  // namespace logsift
