// A small VT terminal for tests: it understands the control sequences the
// terminal renderer may write, and records any other sequence as a fault.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace logsift::testing {

class VtScreen {
 public:
  VtScreen(int rows, int columns);

  void feed(std::string_view bytes);

  // The glyph (UTF-8) in a cell; " " for a blank one.
  const std::string& cell(int row, int column) const { return cells_[index(row, column)]; }
  // A row's glyphs, trailing blanks removed.
  std::string row(int r) const;
  int cursorRow() const { return row_; }
  int cursorColumn() const { return column_; }
  bool cursorVisible() const { return visible_; }
  int cursorStyle() const { return style_; }
  int regionTop() const { return top_; }
  int regionBottom() const { return bottom_; }
  int bells() const { return bells_; }
  // Sequences it does not know, as they came.
  const std::vector<std::string>& unknown() const { return unknown_; }

 private:
  size_t index(int r, int c) const { return static_cast<size_t>((r - 1) * columns_ + (c - 1)); }
  void lineFeed();
  void print(std::string glyph);
  void csi(std::string_view params, char intermediate, char final);

  int rows_, columns_;
  std::vector<std::string> cells_;
  int row_ = 1, column_ = 1;
  bool wrapPending_ = false;
  int top_ = 1, bottom_;
  int savedRow_ = 1, savedColumn_ = 1;
  bool visible_ = true;
  int style_ = 0;
  int bells_ = 0;
  std::vector<std::string> unknown_;
  std::string partial_;  // an incomplete sequence or UTF-8 character
};

}  // namespace logsift::testing
