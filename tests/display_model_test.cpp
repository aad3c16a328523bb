/*
 * Feeds a display model of 25 rows by 80 columns with bytes, line ends and cursor moves, then
 * compares the cells, cursor, scroll count and dirty rows it ends with. Tests choose the starting
 * cursor in the constructor, since a start on the last row leaves a scroll pending. Rows and
 * columns count from 1, but dirtyRows counts from 0. Text scrolls in rows 1 to 24; printing leaves
 * row 25 alone, while clearing blanks it too.
 */
#include "textio/display_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace logsift {
namespace {

constexpr int kW = 80;
constexpr int kR = 25;

// A row's bytes with its trailing blanks removed.
std::string rowText(const DisplayModel& m, int row) {
  std::string s;
  // Blanks that a test wrote itself are trimmed as well, so a row of spaces and an untouched row
  // both read as empty.
  for (int c = 1; c <= m.columns(); ++c) s.push_back(static_cast<char>(m.cell(row, c).ch));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void putText(DisplayModel& m, std::string_view text) {
  // Control bytes go the same way as letters, so a test can embed them in its text. The cast keeps
  // bytes from 0x80 up within 0 to 255 where char is signed.
  for (char c : text) m.put(static_cast<uint8_t>(c));
}

// A console line: the text, then the console line end.
void putLine(DisplayModel& m, std::string_view text) {
  putText(m, text);
  // The line end is a call of its own, not the bytes CR and LF: through put each of those starts a
  // row, and the pair would leave an empty one.
  m.newLine();
}

bool lastRowBlank(const DisplayModel& m) { return rowText(m, m.rows()).empty(); }

TEST(DisplayModelWrap, LongLinesWrapAfterColumn80AndTheLineEndAddsNoEmptyRow) {
  struct Case {
    int length;
    // Characters expected on each row: 206 fill two rows and leave 46 on the third.
    std::vector<int> rowLengths;
  };
  const Case cases[] = {
      {206, {80, 80, 46}},
      {80, {80}},
      {81, {80, 1}},
      {160, {80, 80}},
      {0, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    DisplayModel m(kW, kR, 1, 1);
    putLine(m, std::string(static_cast<size_t>(c.length), 'a'));
    int rows = static_cast<int>(c.rowLengths.size());
    for (int r = 1; r <= rows; ++r) EXPECT_EQ(rowText(m, r).size(), static_cast<size_t>(c.rowLengths[r - 1]));
    // Filling column 80 does not move to the next row yet, so the line end makes that move itself:
    // 80 characters leave the cursor on row 2, and 81 leave it on row 3.
    EXPECT_EQ(m.cursorRow(), rows + 1);
    EXPECT_EQ(m.cursorColumn(), 1);
    putLine(m, "next");
    EXPECT_EQ(rowText(m, rows + 1), "next");
  }
}

TEST(DisplayModelControlCodes, EachCarriageReturnAndLineFeedStartsARow) {
  DisplayModel m(kW, kR, 1, 1);
  // After AB the CR goes to row 2 and the LF to row 3, which leaves row 2 empty. The closing line
  // end moves from row 5 to row 6.
  putLine(m, "AB\r\nCD\nEF\rGH");
  EXPECT_EQ(rowText(m, 1), "AB");
  EXPECT_EQ(rowText(m, 2), "");
  EXPECT_EQ(rowText(m, 3), "CD");
  EXPECT_EQ(rowText(m, 4), "EF");
  EXPECT_EQ(rowText(m, 5), "GH");
  EXPECT_EQ(m.cursorRow(), 6);
}

TEST(DisplayModelControlCodes, FormFeedClearsTheWholeDisplayAndTheRestStartsAtTheTop) {
  DisplayModel m(kW, kR, 1, 1);
  // Thirty lines overrun the 24 text rows, so the clear is tested on a display that has already
  // scrolled.
  for (int i = 0; i < 30; ++i) putLine(m, "row " + std::to_string(i));
  m.setCell(kR, 1, 'L');  // the label line, which clearing blanks too
  // The literal is split because a hex escape takes in every hex digit that follows: the "a" of
  // "after" would become part of \x0C.
  putText(m, ">>>before\x0C" "after<<<");
  EXPECT_EQ(rowText(m, 1), "after<<<");
  for (int r = 2; r <= kR; ++r) EXPECT_EQ(rowText(m, r), "") << r;
  EXPECT_EQ(m.cursorRow(), 1);
  EXPECT_EQ(m.cursorColumn(), 9);
}

TEST(DisplayModelControlCodes, VerticalTabHomesWithoutErasing) {
  DisplayModel m(kW, kR, 1, 1);
  putLine(m, "first line");
  putLine(m, "second line");
  // ZZ overwrites only columns 1 and 2 of "first line", which shows that homing kept the old
  // cells.
  putText(m, "third\x0BZZ");
  EXPECT_EQ(rowText(m, 1), "ZZrst line");
  EXPECT_EQ(rowText(m, 2), "second line");
  EXPECT_EQ(rowText(m, 3), "third");
  EXPECT_EQ(m.cursorRow(), 1);
  EXPECT_EQ(m.cursorColumn(), 3);
}

TEST(DisplayModelControlCodes, BellRingsAndLeavesCursorAndCells) {
  DisplayModel m(kW, kR, 1, 1);
  putText(m, "A");
  m.resetChanges();
  putText(m, "\x07\x07");
  EXPECT_EQ(m.changes().bells, 2);
  EXPECT_EQ(m.cursorColumn(), 2);
  EXPECT_EQ(rowText(m, 1), "A");
  EXPECT_FALSE(m.changes().dirtyRows[0]);
}

TEST(DisplayModelControlCodes, OtherControlBytesAreStoredAsCharacters) {
  // Backspace, escape and NUL have no effect of their own here: each takes one cell, so the eight
  // bytes leave the cursor at column 9.
  const uint8_t glyphBytes[] = {0x1A, 0x08, 0x1B, 0x00, 0x01, 0x7F, 0xFF, 0xB0};
  DisplayModel m(kW, kR, 1, 1);
  for (uint8_t b : glyphBytes) m.put(b);
  for (size_t i = 0; i < sizeof glyphBytes; ++i) {
    EXPECT_EQ(m.cell(1, static_cast<int>(i) + 1).ch, glyphBytes[i]) << i;
    EXPECT_EQ(m.cell(1, static_cast<int>(i) + 1).attr, 7);
  }
  EXPECT_EQ(m.cursorRow(), 1);
  EXPECT_EQ(m.cursorColumn(), static_cast<int>(sizeof glyphBytes) + 1);
}

TEST(DisplayModelControlCodes, TabWritesSpacesToTheNextTabColumn) {
  struct Case {
    int fromColumn;
    int toColumn;
  };
  // Tab columns lie 8 apart: 1, 9, 17 and so on. From 73 or 75 the next one is 81, just past the
  // row, which stands for a full row whose wrap is still to come.
  const Case cases[] = {{1, 9}, {2, 9}, {8, 9}, {9, 17}, {75, 81}, {73, 81}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fromColumn);
    DisplayModel m(kW, kR, 1, 1);
    // The row is filled with # so that the spaces a tab writes can be told from cells it left
    // alone.
    putText(m, std::string(80, '#'));
    m.moveCursor(1, c.fromColumn);
    m.put(0x09);
    EXPECT_EQ(m.cursorRow(), 1);
    EXPECT_EQ(m.cursorColumn(), c.toColumn);
    for (int col = c.fromColumn; col < c.toColumn; ++col) EXPECT_EQ(m.cell(1, col).ch, ' ') << col;
    if (c.toColumn <= kW) {
      EXPECT_EQ(m.cell(1, c.toColumn).ch, '#');
    }
    // At column 81 the row is full: the next character starts row 2.
    m.put('x');
    EXPECT_EQ(m.cursorRow(), c.toColumn > kW ? 2 : 1);
  }
}

TEST(DisplayModelControlCodes, TabOnAFullRowFillsTheStartOfTheNext) {
  DisplayModel m(kW, kR, 1, 1);
  putText(m, std::string(80, '#'));
  // The pending wrap is carried out first; the tab then counts from column 1 of row 2 and stops at
  // column 9.
  m.put(0x09);
  EXPECT_EQ(m.cursorRow(), 2);
  EXPECT_EQ(m.cursorColumn(), 9);
}

TEST(DisplayModelControlCodes, CursorMovesStopAtTheEdgesOfTheTextArea) {
  struct Case {
    const char* what;
    int row, column;
    uint8_t code;
    int wantRow, wantColumn;
  };
  const Case cases[] = {
      {"right inside a row", 5, 10, 0x1C, 5, 11},
      {"right from column 80 wraps", 5, 80, 0x1C, 6, 1},
      {"right from column 80 of row 24 stays", 24, 80, 0x1C, 24, 80},
      {"left inside a row", 5, 10, 0x1D, 5, 9},
      {"left from column 1 goes up", 5, 1, 0x1D, 4, 80},
      {"left from column 1 of row 1 stays", 1, 1, 0x1D, 1, 1},
      {"up", 5, 5, 0x1E, 4, 5},
      {"up from row 1 stays", 1, 5, 0x1E, 1, 5},
      {"down", 5, 5, 0x1F, 6, 5},
      {"down from row 24 stays", 24, 5, 0x1F, 24, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DisplayModel m(kW, kR, c.row, c.column);
    m.put(c.code);
    EXPECT_EQ(m.cursorRow(), c.wantRow);
    EXPECT_EQ(m.cursorColumn(), c.wantColumn);
    // Unlike a character or a line end, a cursor move at the bottom of the text area neither
    // scrolls nor changes a cell.
    EXPECT_EQ(m.changes().scrolls, 0);
    for (int r = 1; r <= kR; ++r) EXPECT_EQ(rowText(m, r), "");
  }
}

TEST(DisplayModelControlCodes, CursorMovesFromAFullRow) {
  DisplayModel m(kW, kR, 3, 1);
  putText(m, std::string(80, '#'));
  // The full row holds the cursor at column 81, so one step left lands on column 80, not 79.
  // Column 81 can also be set through moveCursor, and a step right from there goes to the next
  // row.
  m.put(0x1D);
  EXPECT_EQ(m.cursorColumn(), 80);
  m.moveCursor(3, 81);
  m.put(0x1C);
  EXPECT_EQ(m.cursorRow(), 4);
  EXPECT_EQ(m.cursorColumn(), 1);
}

TEST(DisplayModelScroll, ALineEndOnRow24ScrollsRows1To24) {
  DisplayModel m(kW, kR, 1, 1);
  for (int i = 1; i <= 23; ++i) putLine(m, "row " + std::to_string(i));
  putText(m, "row 24");
  // The mark is set directly in the cell because printed text does not reach row 25.
  m.setCell(kR, 1, 'L');
  m.resetChanges();
  m.newLine();
  EXPECT_EQ(m.changes().scrolls, 1);
  EXPECT_EQ(rowText(m, 1), "row 2");
  EXPECT_EQ(rowText(m, 23), "row 24");
  EXPECT_EQ(rowText(m, 24), "");
  EXPECT_EQ(rowText(m, kR), "L");  // row R stays out of the scroll
  EXPECT_EQ(m.cursorRow(), 24);
  EXPECT_EQ(m.cursorColumn(), 1);
}

TEST(DisplayModelScroll, WrappingOnRow24Scrolls) {
  DisplayModel m(kW, kR, 24, 1);
  // The first 80 characters fill row 24 without scrolling; the 81st scrolls them to row 23 and
  // starts the new row 24.
  putText(m, std::string(85, 'w'));
  EXPECT_EQ(m.changes().scrolls, 1);
  EXPECT_EQ(rowText(m, 23), std::string(80, 'w'));
  EXPECT_EQ(rowText(m, 24), std::string(5, 'w'));
}

TEST(DisplayModelScroll, ALineEndOnRowRGoesToRow24AndScrolls) {
  DisplayModel m(kW, kR, 1, 1);
  putLine(m, "top");
  // This model did not start on row 25, so no scroll is pending and the line end scrolls once. A
  // start on that row makes the same call scroll twice.
  m.moveCursor(kR, 7);
  m.newLine();
  EXPECT_EQ(m.cursorRow(), 24);
  EXPECT_EQ(m.cursorColumn(), 1);
  EXPECT_EQ(m.changes().scrolls, 1);
  EXPECT_EQ(rowText(m, 1), "");
}

TEST(DisplayModelScroll, ACursorOnRowRAtStartScrollsOnceAtTheFirstOperation) {
  struct Case {
    const char* what;
    void (*first)(DisplayModel&);
    int wantRow, wantColumn;
    int shownRow;  // where the row above the cursor went
  };
  const Case cases[] = {
      {"character", [](DisplayModel& m) { m.put('A'); }, 24, 11, 23},
      {"line end, which scrolls once more", [](DisplayModel& m) { m.newLine(); }, 24, 1, 22},
      {"bell", [](DisplayModel& m) { m.put(0x07); }, 24, 10, 23},
      {"cursor up", [](DisplayModel& m) { m.put(0x1E); }, 23, 10, 23},
      {"teletype", [](DisplayModel& m) { m.teletype('\r'); }, 24, 1, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DisplayModel m(kW, kR, kR, 10);
    EXPECT_TRUE(m.scrollPending());
    // The cursor is reported on row 24 from the start, although the rows have not moved yet. The
    // mark set below therefore belongs to the unscrolled picture and must move up with the first
    // operation.
    EXPECT_EQ(m.cursorRow(), 24);
    EXPECT_EQ(m.cursorColumn(), 10);
    m.setCell(24, 1, 'P');  // what the screen showed above the cursor
    c.first(m);
    EXPECT_FALSE(m.scrollPending());
    EXPECT_EQ(m.cell(c.shownRow, 1).ch, 'P');
    EXPECT_EQ(m.cursorRow(), c.wantRow);
    EXPECT_EQ(m.cursorColumn(), c.wantColumn);
    // Only the first operation scrolls.
    m.put(0x07);
    EXPECT_EQ(m.cell(c.shownRow, 1).ch, 'P');
  }
}

TEST(DisplayModelScroll, ClearingFirstTakesThePendingScrollAway) {
  DisplayModel m(kW, kR, kR, 1);
  m.clear();
  EXPECT_FALSE(m.scrollPending());
  EXPECT_EQ(m.cursorRow(), 1);
  putText(m, "x");
  EXPECT_EQ(m.changes().scrolls, 0);
  EXPECT_EQ(rowText(m, 1), "x");
}

TEST(DisplayModelScroll, NoCursorRowAboveTheLastStartsWithAScrollPending) {
  DisplayModel m(kW, kR, 24, 1);
  EXPECT_FALSE(m.scrollPending());
  // A starting row beyond the display is treated like the last one: row 40 is brought down to 24
  // with a scroll pending.
  DisplayModel beyond(kW, kR, 40, 1);  // a terminal that reports more rows than it told
  EXPECT_TRUE(beyond.scrollPending());
  EXPECT_EQ(beyond.cursorRow(), 24);
}

TEST(DisplayModelScroll, OutputNeverWritesTheLastRow) {
  DisplayModel m(kW, kR, kR, 1);
  std::string everything;
  // The form feed is replaced by a letter because clearing would blank row 25 and hide a byte
  // written there earlier.
  for (int b = 0; b < 256; ++b) everything.push_back(static_cast<char>(b == 0x0C ? 'f' : b));
  for (int i = 0; i < 40; ++i) {
    putLine(m, everything);
    putText(m, std::string(100, 'x') + "\x1F\x1F\x1F\x1C\x1C\t\t\t");
    for (char c : std::string("teletype\r\n")) m.teletype(static_cast<uint8_t>(c));
    EXPECT_TRUE(lastRowBlank(m)) << i;
    EXPECT_LE(m.cursorRow(), 24);
  }
  m.moveCursor(24, 80);
  putText(m, "\x1C\x1F\x1F");
  EXPECT_EQ(m.cursorRow(), 24);
  EXPECT_TRUE(lastRowBlank(m));
}

TEST(DisplayModelChanges, ScrollsMoveDirtyRowsWithTheirContent) {
  DisplayModel m(kW, kR, 23, 1);
  putText(m, "x");
  // Forgetting the x here means that row 23 becomes dirty again only through "changed".
  m.resetChanges();
  putLine(m, "changed");  // row 23
  putLine(m, "last");     // row 24, whose line end scrolls
  const DisplayModel::Changes& c = m.changes();
  EXPECT_EQ(c.scrolls, 1);
  EXPECT_TRUE(c.dirtyRows[21]);   // "xchanged", now on row 22
  EXPECT_TRUE(c.dirtyRows[22]);   // "last", now on row 23
  EXPECT_TRUE(c.dirtyRows[23]);   // the blank row scrolled in
  // Row 21 took over the clean row 22, so it stays clean although its content moved: the scroll is
  // reported by its count, not by marking every row.
  EXPECT_FALSE(c.dirtyRows[20]);
  EXPECT_EQ(rowText(m, 22), "xchanged");
}

}  // namespace
}  // namespace logsift
