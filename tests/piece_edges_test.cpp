// The match positions each piece of the log is searched at.
#include <gtest/gtest.h>

#include <set>

#include "scan/fast/piece_edges.h"

namespace logsift {
namespace {

using Kind = DataEnd::Kind;

// Each row gives one piece and what is known of the log's end, and pins the exact edges. The
// pieces are checked together in the test below.
TEST(PieceEdges, Table) {
  struct Case {
    const char* what;
    uint64_t start, owned;
    // Default means the end is not yet known. Otherwise it holds the kind, the log's length and
    // whether this piece is the last.
    DataEnd end;
    // First position, one past the last, and a position in between to leave out.
    PieceEdges want;
  };
  const Case cases[] = {
      {"first piece, the end far off", 0, 4096, {}, {99, 4096, kNoSkip}},
      {"middle piece", 4096, 4096, {}, {4096, 8192, kNoSkip}},
      {"the only piece of 201 characters", 0, 201, {Kind::Flush, 201, true}, {99, 301, 100}},
      {"last piece, the end inside", 4096, 1000, {Kind::Flush, 5096, true}, {4096, 5196, 4995}},
      {"the end in the next piece's first characters", 4096, 4096, {Kind::Flush, 8192 + 50, false},
       {4096, 8192, 8192 + 50 - 101}},
      {"the end at this piece's edge, in the empty next one", 4096, 4096, {Kind::Flush, 8192, false},
       {4096, 8192, 8091}},
      {"the empty last piece", 8192, 0, {Kind::Flush, 8192, true}, {8192, 8292, kNoSkip}},
      {"the end 101 past the piece: the untested window is the next one's", 4096, 4096,
       {Kind::Flush, 8192 + 101, false}, {4096, 8192, kNoSkip}},
      {"last piece whose untested window lies in the piece before", 8192, 30, {Kind::Flush, 8222, true},
       {8192, 8322, kNoSkip}},
      {"a read failing inside the piece", 4096, 1000, {Kind::Stop, 5096, true}, {4096, 4995, kNoSkip}},
      {"a read failing early in the next piece", 4096, 4096, {Kind::Stop, 8192 + 50, false},
       {4096, 8091 + 50, kNoSkip}},
      {"a read failing at the piece's start", 8192, 0, {Kind::Stop, 8192, true}, {8192, 8192, kNoSkip}},
      {"a read failing right after the 201st character", 0, 201, {Kind::Stop, 201, true}, {99, 100, kNoSkip}},
      {"a read failing right after the fill: its window is tested", 0, 200, {Kind::Stop, 200, true},
       {99, 100, kNoSkip}},
      {"the same where the fill's window lay in the piece before", 100, 100, {Kind::Stop, 200, true},
       {100, 100, kNoSkip}},
      {"a failure that leaves the piece nothing", 8192, 60, {Kind::Stop, 8252, true}, {8192, 8192, kNoSkip}},
  };
  for (const Case& c : cases) EXPECT_EQ(settleEdges(c.start, c.owned, c.end), c.want) << c.what;
}

// The windows the statement-by-statement scan tests on a log of n
// characters, and those the pieces search: every one once, no other.
std::multiset<uint64_t> tested(uint64_t n, bool flushes) {
  std::multiset<uint64_t> m;
  // A window at p reaches from p - 99 to p + 101, so 201 characters allow only p = 99.
  for (uint64_t p = 99; p + 102 <= n; ++p) m.insert(p);
  // A flush adds 200 positions but passes over n - 101: with n = 201 it tests 101 to 300, and 100
  // stays untested.
  if (flushes)
    for (uint64_t p = n - 100; p <= n + 99; ++p) m.insert(p);
  return m;
}

std::multiset<uint64_t> searched(uint64_t n, bool flushes, uint64_t pieceBytes) {
  // A multiset, so that a position searched by two pieces counts twice and breaks the comparison.
  std::multiset<uint64_t> m;
  DataEnd::Kind kind = flushes ? Kind::Flush : Kind::Stop;
  // Pieces as the reads make them: full ones, then the one the end falls
  // in, which may be empty.
  for (uint64_t start = 0;; start += pieceBytes) {
    // start never passes n, so the unsigned difference cannot wrap: at start == n the piece is
    // empty and ends the loop.
    uint64_t owned = std::min(pieceBytes, n - start);
    bool last = start + owned == n && owned < pieceBytes;
    // The end is seen by the last piece and by the one before it.
    bool near = !last && n < start + owned + pieceBytes;
    // The piece before the last needs the end too: with n = 612 and pieces of 512, the untested
    // 511 lies in the first piece.
    DataEnd end = last || near ? DataEnd{kind, n, last} : DataEnd{};
    PieceEdges e = settleEdges(start, owned, end);
    for (uint64_t p = e.lo; p < e.hi; ++p)
      if (p != e.skip) m.insert(p);
    if (last) break;
  }
  return m;
}

TEST(PieceEdges, PiecesTestTheWindowsOfTheWholeLog) {
  for (uint64_t pieceBytes : {512u, 1024u}) {
    // Lengths sit around the piece edges and 101 past them, where the untested position changes
    // pieces. They start at 201 because at 200 a stopped log still has 99 tested, which tested()
    // does not model.
    for (uint64_t n : {201u, 202u, 300u, 511u, 512u, 513u, 612u, 613u, 614u, 1023u, 1024u, 1025u, 1124u, 1125u,
                       1126u, 1536u, 2048u, 2149u}) {
      for (bool flushes : {true, false}) {
        EXPECT_EQ(searched(n, flushes, pieceBytes), tested(n, flushes))
            << "n " << n << " piece " << pieceBytes << (flushes ? " flushing" : " stopping");
      }
    }
  }
}

}  // namespace
}  // namespace logsift
