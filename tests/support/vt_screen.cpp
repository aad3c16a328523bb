/*
 * Interprets the bytes a program sends to a terminal and keeps the resulting screen as a grid of
 * cells, each holding the bytes of one glyph. feed splits the stream into glyphs, control bytes
 * and escape sequences, handing glyphs to print and CSI sequences to csi. A sequence or glyph cut
 * off at the end of one call waits in partial_ and is completed by the next. Sequences and control
 * bytes the model does not handle are recorded in unknown_ instead of being dropped.
 */
#include "support/vt_screen.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace logsift::testing {

VtScreen::VtScreen(int rows, int columns)
    : rows_(rows), columns_(columns), cells_(static_cast<size_t>(rows * columns), " "), bottom_(rows) {}

std::string VtScreen::row(int r) const {
  std::string s;
  for (int c = 1; c <= columns_; ++c) s += cell(r, c);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Scrolls only when the cursor is on the bottom line of the scroll region, and then moves only the
// lines from top_ to bottom_. Below the region the cursor goes down without scrolling and stops at
// the last row. The column stays as it is.
void VtScreen::lineFeed() {
  if (row_ == bottom_) {
    for (int r = top_; r < bottom_; ++r)
      for (int c = 1; c <= columns_; ++c) cells_[index(r, c)] = cells_[index(r + 1, c)];
    for (int c = 1; c <= columns_; ++c) cells_[index(bottom_, c)] = " ";
  } else if (row_ < rows_) {
    ++row_;
  }
}

void VtScreen::print(std::string glyph) {
  if (wrapPending_) {
    column_ = 1;
    lineFeed();
    wrapPending_ = false;
  }
  cells_[index(row_, column_)] = std::move(glyph);
  // A glyph in the last column leaves the cursor there and puts the wrap off until another glyph
  // comes, so filling the bottom row does not scroll by itself.
  if (column_ == columns_) {
    wrapPending_ = true;
  } else {
    ++column_;
  }
}

void VtScreen::csi(std::string_view params, char intermediate, char final) {
  std::vector<int> n;
  bool privateMode = !params.empty() && params[0] == '?';
  std::string p(privateMode ? params.substr(1) : params);
  size_t at = 0;
  while (at <= p.size() && !p.empty()) {
    size_t semi = p.find(';', at);
    if (semi == std::string::npos) semi = p.size();
    // An empty parameter counts as 0, so ";5" gives 0 and 5.
    n.push_back(semi > at ? std::atoi(p.substr(at, semi - at).c_str()) : 0);
    at = semi + 1;
  }
  // Zero and missing both take the default: CSI 0;5H goes to row 1, column 5.
  auto arg = [&](size_t i, int dflt) { return i < n.size() && n[i] > 0 ? n[i] : dflt; };
  std::string whole = "CSI " + std::string(params) + (intermediate ? std::string(1, intermediate) : "") + final;
  if (privateMode) {
    if (p == "25" && final == 'h') {
      visible_ = true;
    } else if (p == "25" && final == 'l') {
      visible_ = false;
    } else {
      unknown_.push_back(whole);
    }
    return;
  }
  if (intermediate == ' ' && final == 'q') {
    style_ = arg(0, 0);
    return;
  }
  if (intermediate != 0) {
    unknown_.push_back(whole);
    return;
  }
  switch (final) {
    case 'H':
      row_ = std::clamp(arg(0, 1), 1, rows_);
      column_ = std::clamp(arg(1, 1), 1, columns_);
      wrapPending_ = false;
      return;
    case 'K':
      if (!n.empty() && n[0] != 0) break;
      for (int c = column_; c <= columns_; ++c) cells_[index(row_, c)] = " ";
      wrapPending_ = false;
      return;
    case 'J':
      // Only the whole-screen form is modelled; the cursor stays where it is.
      if (n.size() != 1 || n[0] != 2) break;
      std::fill(cells_.begin(), cells_.end(), " ");
      return;
    case 'm':
      if (!n.empty() && n[0] != 0) break;
      return;
    case 'r':
      top_ = arg(0, 1);
      bottom_ = arg(1, rows_);
      row_ = 1;
      column_ = 1;
      wrapPending_ = false;
      return;
    default: break;
  }
  unknown_.push_back(whole);
}

void VtScreen::feed(std::string_view bytes) {
  std::string data = partial_ + std::string(bytes);
  partial_.clear();
  size_t i = 0;
  while (i < data.size()) {
    auto c = static_cast<unsigned char>(data[i]);
    if (c == 0x1B) {
      if (i + 1 >= data.size()) {
        partial_ = data.substr(i);
        return;
      }
      char next = data[i + 1];
      if (next == '7' || next == '8') {
        if (next == '7') {
          savedRow_ = row_;
          savedColumn_ = column_;
        } else {
          row_ = savedRow_;
          column_ = savedColumn_;
          wrapPending_ = false;
        }
        i += 2;
        continue;
      }
      if (next != '[') {
        unknown_.push_back("ESC " + std::string(1, next));
        i += 2;
        continue;
      }
      size_t j = i + 2;
      while (j < data.size() && (std::isdigit(static_cast<unsigned char>(data[j])) || data[j] == ';' || data[j] == '?')) ++j;
      char intermediate = 0;
      if (j < data.size() && data[j] == ' ') intermediate = data[j++];
      if (j >= data.size()) {
        partial_ = data.substr(i);
        return;
      }
      // The space is kept out of the parameters: for CSI 2 q, j - i - 2 is 2, and one less leaves
      // just the digit.
      csi(std::string_view(data).substr(i + 2, j - i - 2 - (intermediate ? 1 : 0)), intermediate, data[j]);
      i = j + 1;
      continue;
    }
    if (c == '\n') {
      lineFeed();
      ++i;
      continue;
    }
    if (c == '\r') {
      column_ = 1;
      wrapPending_ = false;
      ++i;
      continue;
    }
    if (c == 0x07) {
      ++bells_;
      ++i;
      continue;
    }
    if (c < 0x20 || c == 0x7F) {
      unknown_.push_back("control " + std::to_string(c));
      ++i;
      continue;
    }
    size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (i + length > data.size()) {
      partial_ = data.substr(i);
      return;
    }
    print(data.substr(i, length));
    i += length;
  }
}

}  // namespace logsift::testing
