// Summary lines, a keyword ended by a zone and its count ended by a line
// end, on a file channel (width 255) and on a redirected console (80
// columns, where a zone that no longer fits becomes a line end).
#include <gtest/gtest.h>

#include <string>

#include "rig/text_io_rig.h"
#include "textio/text_out.h"

namespace logsift {
namespace {

// One summary line written through the print statements, to the console
// (standard output redirected to a file) and to an output channel.
struct Written {
  std::string console;
  std::string file;
};

Written writeSummaryLine(const std::string& keyword, float count) {
  testing::TextIoRig rig(testing::RigOptions::onDisk());
  printText(rig.io, Str::constant(keyword), ItemEnd::zone);
  printNumber(rig.io, count, ItemEnd::line);

  rig.channels.open(Str::constant("test.sum"), 3, kModeOutput);
  selectOutput(rig.io, 3);
  printText(rig.io, Str::constant(keyword), ItemEnd::zone);
  printNumber(rig.io, count, ItemEnd::line);
  rig.channels.closeAll();
  rig.console.flush();
  return Written{rig.stdoutBytes(), rig.dir->read("test.sum")};
}

std::string spaces(size_t n) { return std::string(n, ' '); }
std::string letters(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('A' + i % 26);
  return s;
}

struct SummaryCase {
  std::string keyword;
  float count;
  std::string file;     // the file's bytes
  std::string console;  // the redirected console's bytes
};

TEST(SummaryLine, ZoneAndCountOnFileAndRedirectedConsole) {
  const SummaryCase cases[] = {
      // ERROR with 12 hits: 5 characters, 9 spaces, " 12 ": 18 bytes before CR LF.
      {"ERROR", 12, "ERROR" + spaces(9) + " 12 \r\n", "ERROR" + spaces(9) + " 12 \r\n"},
      {"KEY", 1, "KEY" + spaces(11) + " 1 \r\n", "KEY" + spaces(11) + " 1 \r\n"},
      {"KEY", 10, "KEY" + spaces(11) + " 10 \r\n", "KEY" + spaces(11) + " 10 \r\n"},
      {letters(13), 3, letters(13) + " " + " 3 \r\n", letters(13) + " " + " 3 \r\n"},
      {letters(14), 3, letters(14) + spaces(14) + " 3 \r\n", letters(14) + spaces(14) + " 3 \r\n"},
      {letters(28), 3, letters(28) + spaces(14) + " 3 \r\n", letters(28) + spaces(14) + " 3 \r\n"},
      {"", 100, spaces(14) + " 100 \r\n", spaces(14) + " 100 \r\n"},
      // From position 56 on the console has no room for a zone: the count
      // starts the next row; the file has no width limit.
      {letters(55), 2, letters(55) + " " + " 2 \r\n", letters(55) + " " + " 2 \r\n"},
      {letters(56), 2, letters(56) + spaces(14) + " 2 \r\n", letters(56) + "\r\n" + " 2 \r\n"},
      {letters(60), 2, letters(60) + spaces(10) + " 2 \r\n", letters(60) + "\r\n" + " 2 \r\n"},
      {letters(80), 2, letters(80) + spaces(4) + " 2 \r\n", letters(80) + "\r\n" + " 2 \r\n"},
      {"PANIC", 16777216.0f, "PANIC" + spaces(9) + " 1.677722E+07 \r\n", "PANIC" + spaces(9) + " 1.677722E+07 \r\n"},
  };
  for (const SummaryCase& c : cases) {
    SCOPED_TRACE(c.keyword.size());
    Written w = writeSummaryLine(c.keyword, c.count);
    EXPECT_EQ(w.file, c.file);
    EXPECT_EQ(w.console, c.console);
  }
  EXPECT_EQ(std::string("ERROR" + spaces(9) + " 12 ").size(), 18u);
}

// A keyword holding a tab moves the redirected column to the next tab
// stop, and the zone is measured from there; a file channel counts only
// bytes of 0x20 and above, so the tab adds nothing to its column.
TEST(SummaryLine, ColumnsOfAKeywordWithATab) {
  Written w = writeSummaryLine("A\tB", 4);
  // Console: A at column 1, the tab to column 9, B leaves column 10: p = 9, 5 spaces.
  EXPECT_EQ(w.console, "A\tB" + spaces(5) + " 4 \r\n");
  // File: the column counter is 2 after the keyword: 12 spaces.
  EXPECT_EQ(w.file, "A\tB" + spaces(12) + " 4 \r\n");
}

// The redirected column counts in 8 bits, a tab's step included. 32 tabs
// take it from column 1 to 257, which is 1: position 0, a whole zone of 14
// spaces. 31 tabs and 7 letters take it to 256, which is 0: position 255,
// far past the 80 columns, so the zone is a line end. The file's column
// counter passes over the tabs.
TEST(SummaryLine, RedirectedColumnWrapsInEightBits) {
  const std::string tabs32(32, '\t');
  const std::string tabs31(31, '\t');
  Written full = writeSummaryLine(tabs32, 1);
  EXPECT_EQ(full.console, tabs32 + spaces(14) + " 1 \r\n");
  EXPECT_EQ(full.file, tabs32 + spaces(14) + " 1 \r\n");
  Written past = writeSummaryLine(tabs31 + "ABCDEFG", 1);
  EXPECT_EQ(past.console, tabs31 + "ABCDEFG" + "\r\n" + " 1 \r\n");
  EXPECT_EQ(past.file, tabs31 + "ABCDEFG" + spaces(7) + " 1 \r\n");
}

}  // namespace
}  // namespace logsift
