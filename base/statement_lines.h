// The numbered lines of a run, as failures report them. The run's
// sequence begins each with beginLine: run control lines 1 and 800, the
// log scanner and what it calls the others. This is the one list of them,
// and the one name of each line that code outside that sequence stands
// at: run control, and the fast scan, which does the work of the scan's
// lines in its own way and reports its failures and takes its requests
// where those lines would.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace logsift {

inline constexpr uint16_t kFirstLine = 1;
inline constexpr uint16_t kWindowTestLine = 205;  // the scan loop's test of the window
inline constexpr uint16_t kReadLine = 240;        // the scan loop's read of the next character
inline constexpr uint16_t kEndTestLine = 270;     // the scan loop's end test, which reads ahead
inline constexpr uint16_t kHitBlockLine = 2030;   // a hit, and the writing of its block
inline constexpr uint16_t kNormalEndLine = 800;

// Every line of the run, ascending.
inline constexpr std::array<uint16_t, 46> kStatementLines = {
    1,   3,   5,   6,   7,   8,   9,   10,  20,  30,  40,  50,  90,  100, 105, 120,
    205, 220, 240, 250, 260, 270, 310, 320, 330, 340, 700, 706, 707, 708, 709, 710,
    800, 2010, 2020, 2030, 2040, 2050, 4010, 4020, 4030, 4040, 4050, 4060, 4070, 4080};

namespace statement_lines_detail {

inline constexpr size_t kWords = kStatementLines.back() / 64 + 1;

constexpr std::array<uint64_t, kWords> bitsOfLines() {
  std::array<uint64_t, kWords> bits{};
  for (uint16_t line : kStatementLines) bits[line / 64] |= uint64_t{1} << (line % 64);
  return bits;
}

inline constexpr std::array<uint64_t, kWords> kBits = bitsOfLines();

}  // namespace statement_lines_detail

constexpr bool isStatementLine(int number) {
  using namespace statement_lines_detail;
  return number >= 0 && static_cast<size_t>(number) / 64 < kWords &&
         ((kBits[static_cast<size_t>(number) / 64] >> (number % 64)) & 1) != 0;
}

static_assert(isStatementLine(kFirstLine) && isStatementLine(kWindowTestLine) && isStatementLine(kReadLine) &&
              isStatementLine(kEndTestLine) &&
              isStatementLine(kHitBlockLine) && isStatementLine(kNormalEndLine));

}  // namespace logsift
