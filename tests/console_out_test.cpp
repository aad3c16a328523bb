#include "textio/console_out.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <span>
#include <string>
#include <utility>

#include "rig/text_io_rig.h"
#include "textio/text_out.h"

namespace logsift {
namespace {

using testing::RigOptions;
using testing::TextIoRig;
using testing::rowBytes;

TEST(ConsoleSummaryLine, TheCountFollowsInItsZoneOrStartsTheNextRow) {
  struct Case {
    int keywordLength;
    int countRow, countColumn;  // where the number text begins
  };
  const Case cases[] = {
      {5, 1, 15},
      {13, 1, 15},
      {14, 1, 29},
      {0, 1, 15},
      {55, 1, 57},
      {56, 2, 1},  // ends past column 56: no room for a zone and its 14
      {60, 2, 1},
      {80, 2, 1},  // fills the row: the line end goes to row 2, not row 3
      {81, 2, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keywordLength);
    TextIoRig t(RigOptions::modelDisplay());
    std::string keyword(static_cast<size_t>(c.keywordLength), 'K');
    printText(t.io, Str::constant(keyword), ItemEnd::zone);
    printNumber(t.io, 12.0f, ItemEnd::line);
    std::string row = rowBytes(*t.model, c.countRow);
    ASSERT_GE(row.size(), static_cast<size_t>(c.countColumn + 2));
    EXPECT_EQ(row.substr(static_cast<size_t>(c.countColumn - 1)), " 12");
    // Between the keyword and the count only zone spaces.
    size_t keywordEnd = c.countRow == 1 ? keyword.size() : (keyword.size() > 80 ? keyword.size() - 80 : 0);
    EXPECT_EQ(row.substr(keywordEnd, static_cast<size_t>(c.countColumn - 1) - keywordEnd),
              std::string(static_cast<size_t>(c.countColumn - 1) - keywordEnd, ' '));
    EXPECT_EQ(t.model->cursorRow(), c.countRow + 1);
    EXPECT_EQ(t.model->cursorColumn(), 1);
  }
}

struct RedirectedCase {
  std::string bytes;
  std::string written;
  int position;  // the fits and zone rules' p afterwards
};

const RedirectedCase kRedirectedCases[] = {
    {"abc", "abc", 3},
    {"a\rb", "a\r\nb", 1},
    {"a\nb", "a\r\nb", 1},
    {"a\r\nb", "a\r\n\r\nb", 1},
    {std::string("a\0b", 3), "ab", 2},
    {"\tx", "\tx", 9},
    {"abc\t", "abc\t", 8},
    {"ab\x0B", "ab\x0B", 0},
    {"ab\x0C", "ab\x0C", 0},
    {"\x07\x1A\x1C", "\x07\x1A\x1C", 3},
    {std::string(100, 'w'), std::string(100, 'w'), 100},
    // The column is 8 bits after every byte: 255 characters leave it at
    // 0, which stands at position 255; a tab wraps it the same way.
    {std::string(255, 'w'), std::string(255, 'w'), 255},
    {std::string(256, 'w'), std::string(256, 'w'), 0},
    {std::string(32, '\t'), std::string(32, '\t'), 0},
    {std::string(31, '\t') + "ABCDEFG", std::string(31, '\t') + "ABCDEFG", 255},
    {std::string(31, '\t') + "ABCDEFG\t", std::string(31, '\t') + "ABCDEFG\t", 0},
    {std::string(31, '\t') + "ABCDEFGH", std::string(31, '\t') + "ABCDEFGH", 0},
    // Bytes treated apart among long runs, on either side of 8 and 16.
    {std::string(7, 'a') + "\n" + std::string(9, 'b'), std::string(7, 'a') + "\r\n" + std::string(9, 'b'), 9},
    {std::string(15, 'a') + "\r" + std::string(17, 'b'), std::string(15, 'a') + "\r\n" + std::string(17, 'b'), 17},
    {std::string(16, 'a') + std::string(1, '\0') + "c", std::string(16, 'a') + "c", 17},
    {std::string(40, 'a') + "\t" + std::string(3, 'b'), std::string(40, 'a') + "\t" + std::string(3, 'b'), 51},
    {std::string(23, 'a') + "\x0C" + std::string(24, 'b'), std::string(23, 'a') + "\x0C" + std::string(24, 'b'), 24},
    {"\x0E\x1F\x80\xFF" + std::string(20, 'z') + "\x01\x08", "\x0E\x1F\x80\xFF" + std::string(20, 'z') + "\x01\x08", 26},
};

// The bytes standard output received when `write` wrote to a redirected
// console, and the console's position after it.
template <class Write>
std::pair<std::string, int> writtenRedirected(Write write) {
  char path[] = "/tmp/logsift_console_XXXXXX";
  int fd = ::mkstemp(path);
  EXPECT_GE(fd, 0);
  int position = -1;
  {
    StdOutput out(fd);
    ConsoleOut console(out);
    write(console);
    position = console.position();
    console.clearScreen();  // nothing on a redirected output
    console.flush();
  }
  std::string got(4096, '\0');
  got.resize(static_cast<size_t>(::pread(fd, got.data(), got.size(), 0)));
  ::close(fd);
  ::unlink(path);
  return {got, position};
}

std::span<const uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(ConsoleOutRedirected, BytesReachStandardOutputByTheRedirectedRules) {
  for (const RedirectedCase& c : kRedirectedCases) {
    SCOPED_TRACE(c.bytes);
    auto [got, position] = writtenRedirected([&](ConsoleOut& console) {
      for (char b : c.bytes) console.writeByte(static_cast<uint8_t>(b));
    });
    EXPECT_EQ(position, c.position);
    EXPECT_EQ(got, c.written);
  }
}

// A run of bytes written at once, and lines prepared for writing in one
// piece, take the form the bytes take one by one.
TEST(ConsoleOutRedirected, RunsAndPreparedLinesTakeTheFormOfSingleBytes) {
  for (const RedirectedCase& c : kRedirectedCases) {
    SCOPED_TRACE(c.bytes);
    auto [got, position] = writtenRedirected([&](ConsoleOut& console) { console.writeBytes(bytesOf(c.bytes)); });
    EXPECT_EQ(position, c.position);
    EXPECT_EQ(got, c.written);

    const std::string x = "x";
    const std::span<const uint8_t> lines[] = {bytesOf(c.bytes), bytesOf(x), bytesOf(c.bytes)};
    std::string prepared(ConsoleOut::roomForLines(lines), '\0');
    prepared.resize(ConsoleOut::formLines(lines, prepared.data()));
    EXPECT_EQ(prepared, c.written + "\r\nx\r\n" + c.written + "\r\n");
    auto [wrote, after] = writtenRedirected([&](ConsoleOut& console) { console.writeLines(lines); });
    EXPECT_EQ(wrote, prepared);
    EXPECT_EQ(after, 0);
  }
}

TEST(ConsoleOutTerminal, TenThousandHitBlocksAreWrittenInBatches) {
  TextIoRig t(RigOptions::modelDisplay());
  std::string window(200, 'x');
  for (size_t i = 0; i < window.size(); i += 37) window[i] = ' ';
  const std::string lines[] = {"< ERROR >", " ", ">>>" + window + "<<<", " "};
  size_t textBytes = 0;
  size_t lineEnds = 0;
  for (int hit = 0; hit < 10000; ++hit) {
    for (const std::string& line : lines) {
      printText(t.io, Str::constant(line), ItemEnd::line);
      textBytes += line.size();
      ++lineEnds;
    }
  }
  t.console.restoreTerminal();
  // At most one write per console line, whatever the line's length.
  EXPECT_LE(t.out.writeCalls(), lineEnds + 2);
  EXPECT_LT(t.out.writeCalls() * 40, textBytes);
  EXPECT_GT(t.out.bytesWritten(), textBytes);
}

}  // namespace
}  // namespace logsift
