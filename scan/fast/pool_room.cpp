#include "scan/fast/pool_room.h"

#include <algorithm>

#include "scan/hit_block.h"
#include "scan/window_positions.h"
#include "textio/string_pool.h"

namespace logsift {

namespace {

int room(size_t characters) { return roomFor(static_cast<int>(characters)); }

}  // namespace

// Each term follows the order of work of the operations: a result takes
// its room while its arguments still hold theirs, and a variable's old
// value is released only when the new one is handed over.
int scanStepPeak(std::span<const int> keywordLengths) {
  using namespace hit_block;
  // The window slid by one, between lines 220 and 260, takes the same room.
  const int window = room(kWindowLength);
  const int slid = room(kWindowLength - 1);
  const int current = room(1);
  const int base = window + current;
  auto paddedRoom = [](int n) { return roomFor(n + 2); };
  int count = static_cast<int>(keywordLengths.size());
  int lastPadded = count > 0 ? paddedRoom(keywordLengths.back()) : 0;
  int peak = 0;
  for (int j = 0; j < count; ++j) {
    int n = keywordLengths[j];
    int previous = j > 0 ? paddedRoom(keywordLengths[j - 1]) : lastPadded;
    // Line 2020: " " + keyword, then + " ", while the old padded keyword lives.
    peak = std::max(peak, base + previous + roomFor(n + 1) + roomFor(n + 2));
    // Line 2030: the window's characters from the match position on.
    peak = std::max(peak, base + paddedRoom(n) + roomFor(std::min(n + 2, static_cast<int>(kFromMatch))));
    if (n <= static_cast<int>(kLongestKeyword)) {
      // A hit block: its first line, open + padded, then + close; its third
      // line, open + window, then + close.
      size_t keyword = static_cast<size_t>(n);
      int keywordLine = room(kKeywordOpen.size() + keyword + 2) + room(keywordLineLength(keyword));
      int windowLine = room(kWindowOpen.size() + kWindowLength) + room(windowLineLength());
      peak = std::max(peak, base + paddedRoom(n) + std::max(keywordLine, windowLine));
    }
  }
  peak = std::max(peak, base + lastPadded + slid);           // line 220: right of the window
  peak = std::max(peak, base + lastPadded + current);        // lines 240, 250: the next character
  peak = std::max(peak, base + lastPadded + window);         // line 260: window + character
  peak = std::max(peak, base + lastPadded + slid + window);  // line 320: right, then + " "
  return peak;
}

}  // namespace logsift
