// The console display as the program's rules define it: W x R cells of a
// byte and an attribute, the cursor, the text area of rows 1 to R-1 that
// scrolls, row R that output never writes, and the ten control codes.
//
// Rows and columns count from 1. Invariant: 1 <= cursor row <= R - 1
// once output has begun; 1 <= cursor column <= W + 1 (W + 1: the row is
// full and the next character starts a new line). Only the line editor
// places the cursor elsewhere (moveCursor) or writes row R (setCell).
//
// The model records what changed (dirty rows, scrolls, clears, bells) so
// that a renderer can bring a real terminal up to date in one batch.
#pragma once
#include <cstdint>
#include <vector>

namespace logsift {

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 7;
  bool operator==(const Cell&) const = default;
};

class DisplayModel {
 public:
  static constexpr int kMinRows = 2;
  static constexpr int kMaxRows = 255;  // the row count is an 8-bit field

  // The cursor as found at start; a cursor on row R (or below) leaves the
  // cursor on row R-1 with scroll pending.
  DisplayModel(int columns, int rows, int cursorRow, int cursorColumn);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  int bottom() const { return bottom_; }
  int cursorRow() const { return row_; }
  int cursorColumn() const { return column_; }
  bool scrollPending() const { return scrollPending_; }
  const Cell& cell(int row, int column) const { return cells_[(row - 1) * columns_ + (column - 1)]; }

  // Console output of one byte: a control code acts, any other byte is stored.
  void put(uint8_t byte);
  void newLine();
  void clear();
  // Standard output written as a teletype (failure reports, "*Break*"):
  // CR goes to column 1, LF one row down, BEL rings, the rest is stored.
  void teletype(uint8_t byte);
  // Places the cursor (the line editor); no scroll.
  void moveCursor(int row, int column);
  // Stores a byte at a cell without moving the cursor (editor, label line).
  void setCell(int row, int column, uint8_t byte);

  // The cursor as the operator sees it: hidden while output is written,
  // shown for typing; a thin underline, or a block while insert mode is on.
  enum class CursorShape : uint8_t { Underline, Block };
  void setCursorVisible(bool visible) { cursorVisible_ = visible; }
  bool cursorVisible() const { return cursorVisible_; }
  void setCursorShape(CursorShape shape) { cursorShape_ = shape; }
  CursorShape cursorShape() const { return cursorShape_; }

  // Change tracking, consumed by the renderer. Applying the changes to a
  // screen that showed the model as it was at the last reset gives the
  // model as it is: first the clear, then the scrolls, then the dirty rows
  // redrawn from the cells.
  struct Changes {
    std::vector<bool> dirtyRows;  // index row - 1
    int scrolls = 0;              // text-area scrolls since the clear (or the last reset)
    int bells = 0;
    bool cleared = false;
  };
  const Changes& changes() const { return changes_; }
  void resetChanges();

 private:
  void beginOutput();
  void scrollTextArea();
  void lineFeed();
  void storeCharacter(uint8_t byte);
  void markDirty(int row) { changes_.dirtyRows[row - 1] = true; }

  int columns_;
  int rows_;
  int bottom_;  // last row of the text area
  int row_;
  int column_;
  bool scrollPending_ = false;
  bool cursorVisible_ = false;
  CursorShape cursorShape_ = CursorShape::Underline;
  std::vector<Cell> cells_;
  Changes changes_;
};

}  // namespace logsift
