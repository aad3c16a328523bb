// Which match positions a piece of the log is searched at, so that the
// pieces together test exactly the windows the statement-by-statement
// scan tests.
//
// Indices are 0-based over the log's data; a window's match position m is
// where its padded keyword begins, the window being [m - 99, m + 100]. For
// a log of N characters that scan tests:
//   the loop:   m = 99 .. N - 102 (it tests before it slides and reads)
//   never:      m = N - 101 (the window the last character completes)
//   the flush:  m = N - 100 .. N + 99 (it slides in a space, then tests)
// When it stops at a read that fails after N characters, or waits there
// for characters that have not come yet, it has tested m = 99 .. N - 102,
// and with N = 200 the fill's window, m = 99, which it tests before it
// reads the 201st.
#pragma once
#include <cstdint>

#include "scan/window_positions.h"

namespace logsift {

// The fill's window, the first one tested.
inline constexpr uint64_t kFirstMatchPosition = kBeforeMatch;
inline constexpr uint64_t kNoSkip = UINT64_MAX;

// What is known of the data's end where a piece is settled.
struct DataEnd {
  enum class Kind : uint8_t {
    Unknown,  // the data goes on past what the piece needs
    Flush,    // it ends at `at` (0x1A, or nothing more to read): the flush follows
    Stop,     // a read fails at `at`: nothing past the loop's tests
  };
  Kind kind = Kind::Unknown;
  uint64_t at = 0;
  bool inPiece = false;  // the piece is the last, its data ending at `at`
};

struct PieceEdges {
  uint64_t lo = 0;  // match positions [lo, hi) are searched
  uint64_t hi = 0;
  uint64_t skip = kNoSkip;  // except this one, when it lies in [lo, hi)

  friend bool operator==(const PieceEdges&, const PieceEdges&) = default;
};

// The piece owns match positions [start, start + owned); its data reach at
// least 101 characters past them unless the end comes first.
PieceEdges settleEdges(uint64_t start, uint64_t owned, DataEnd end);

}  // namespace logsift
