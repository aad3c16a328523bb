#include "scan/fast/scan_room.h"

#include <algorithm>

#include "textio/string_pool.h"

namespace logsift {

// Each term follows the order of work of the operations: a result takes
// its room while its arguments still hold theirs, and a variable's old
// value is released only when the new one is handed over.
int scanStepPeak(std::span<const int> keywordLengths) {
  const int window = roomFor(200);  // 199 characters between lines 220 and 260 take the same room
  const int current = roomFor(1);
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
    // Line 2030: the window's characters from position 100.
    peak = std::max(peak, base + paddedRoom(n) + roomFor(std::min(n + 2, 101)));
    if (n <= 99) {
      // A hit block: "<" + padded + ">", and ">>>" + window + "<<<".
      int framed = std::max(roomFor(n + 3) + roomFor(n + 4), roomFor(203) + roomFor(206));
      peak = std::max(peak, base + paddedRoom(n) + framed);
    }
  }
  peak = std::max(peak, base + lastPadded + roomFor(199));        // line 220: right of the window
  peak = std::max(peak, base + lastPadded + roomFor(1));          // lines 240, 250: the next character
  peak = std::max(peak, base + lastPadded + roomFor(200));        // line 260: window + character
  peak = std::max(peak, base + lastPadded + roomFor(199) + roomFor(200));  // line 320: right, then + " "
  return peak;
}

}  // namespace logsift
