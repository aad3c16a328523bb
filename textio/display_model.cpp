#include "textio/display_model.h"

#include <algorithm>

namespace logsift {

DisplayModel::DisplayModel(int columns, int rows, int cursorRow, int cursorColumn)
    : columns_(columns),
      rows_(std::clamp(rows, kMinRows, kMaxRows)),
      bottom_(rows_ - 1),
      row_(std::clamp(cursorRow, 1, rows_)),
      column_(std::clamp(cursorColumn, 1, columns_)),
      cells_(static_cast<size_t>(columns_ * rows_)) {
  changes_.dirtyRows.assign(static_cast<size_t>(rows_), false);
  if (row_ == rows_) {
    // Output never starts on row R: the text area scrolls at the first operation.
    row_ = bottom_;
    scrollPending_ = true;
  }
}

void DisplayModel::beginOutput() {
  if (scrollPending_) {
    scrollPending_ = false;
    scrollTextArea();
  }
}

void DisplayModel::scrollTextArea() {
  std::move(cells_.begin() + columns_, cells_.begin() + bottom_ * columns_, cells_.begin());
  std::fill(cells_.begin() + (bottom_ - 1) * columns_, cells_.begin() + bottom_ * columns_, Cell{});
  // Dirty rows recorded before the scroll move up with their content.
  for (int r = 1; r < bottom_; ++r) changes_.dirtyRows[r - 1] = changes_.dirtyRows[r];
  changes_.dirtyRows[bottom_ - 1] = true;
  ++changes_.scrolls;
}

// One row down; on the bottom row of the text area (or on row R, where
// only the line editor puts the cursor) the text area scrolls instead.
void DisplayModel::lineFeed() {
  if (row_ < bottom_) {
    ++row_;
  } else {
    row_ = bottom_;
    scrollTextArea();
  }
}

void DisplayModel::newLine() {
  beginOutput();
  column_ = 1;
  lineFeed();
}

void DisplayModel::storeCharacter(uint8_t byte) {
  if (column_ > columns_) newLine();
  cells_[(row_ - 1) * columns_ + (column_ - 1)] = Cell{byte, 7};
  markDirty(row_);
  ++column_;
}

void DisplayModel::put(uint8_t byte) {
  beginOutput();
  switch (byte) {
    case 0x07: ++changes_.bells; return;
    case 0x09:
      do storeCharacter(' ');
      while ((column_ - 1) % 8 != 0);
      return;
    case 0x0A:
    case 0x0D: newLine(); return;
    case 0x0B:
      row_ = 1;
      column_ = 1;
      return;
    case 0x0C: clear(); return;
    case 0x1C:
      // A full row (column W + 1) counts as standing on column W.
      if (column_ < columns_) {
        ++column_;
      } else if (row_ < bottom_) {
        ++row_;
        column_ = 1;
      } else {
        column_ = columns_;
      }
      return;
    case 0x1D:
      if (column_ > 1) {
        column_ = std::min(column_ - 1, columns_);
      } else if (row_ > 1) {
        --row_;
        column_ = columns_;
      }
      return;
    case 0x1E:
      if (row_ > 1) --row_;
      return;
    case 0x1F:
      if (row_ < bottom_) ++row_;
      return;
    default: storeCharacter(byte); return;
  }
}

void DisplayModel::clear() {
  scrollPending_ = false;
  std::fill(cells_.begin(), cells_.end(), Cell{});
  changes_.cleared = true;
  changes_.scrolls = 0;
  std::fill(changes_.dirtyRows.begin(), changes_.dirtyRows.end(), false);
  row_ = 1;
  column_ = 1;
}

void DisplayModel::teletype(uint8_t byte) {
  beginOutput();
  switch (byte) {
    case 0x07: ++changes_.bells; return;
    case 0x0D: column_ = 1; return;
    case 0x0A: lineFeed(); return;
    default: storeCharacter(byte); return;
  }
}

void DisplayModel::moveCursor(int row, int column) {
  row_ = std::clamp(row, 1, rows_);
  column_ = std::clamp(column, 1, columns_ + 1);
}

void DisplayModel::setCell(int row, int column, uint8_t byte) {
  cells_[(row - 1) * columns_ + (column - 1)] = Cell{byte, 7};
  markDirty(row);
}

void DisplayModel::resetChanges() {
  std::fill(changes_.dirtyRows.begin(), changes_.dirtyRows.end(), false);
  changes_.scrolls = 0;
  changes_.bells = 0;
  changes_.cleared = false;
}

}  // namespace logsift
