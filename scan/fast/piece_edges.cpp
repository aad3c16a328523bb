/*
 * Narrows a piece's owned match positions to the windows the scan tests, by how the data end.
 */
#include "scan/fast/piece_edges.h"

#include <algorithm>

namespace logsift {

PieceEdges settleEdges(uint64_t start, uint64_t owned, DataEnd end) {
  PieceEdges e;
  e.lo = std::max(start, kFirstMatchPosition);
  e.hi = start + owned;
  uint64_t n = end.at;
  switch (end.kind) {
    case DataEnd::Kind::Unknown: break;
    case DataEnd::Kind::Flush:
      if (end.inPiece) e.hi = n + kAfterMatch;  // the flush's windows are the last piece's
      // Not tied to inPiece, since the skipped position may lie in an earlier piece.
      if (n >= kFromMatch && n - kFromMatch >= e.lo && n - kFromMatch < e.hi) e.skip = n - kFromMatch;
      break;
    case DataEnd::Kind::Stop:
      // At n = 200, max(99, 100) keeps the fill's window; below 200, the 0 becomes an empty range.
      e.hi = std::min(e.hi, n >= kWindowLength ? std::max(n - kFromMatch, kFirstMatchPosition + 1) : 0);
      break;
  }
  e.hi = std::max(e.hi, e.lo);
  return e;
}

}  // namespace logsift
