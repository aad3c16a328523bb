/*
 * Checks how items are cut out of text, at two levels. The ItemReader tests put a file into a rig,
 * open it on channel 1 and call readItem until the data end or an error; the ItemScanner test
 * hands lines straight to scanItem and looks at the offsets it returns. Both work from tables, so
 * a new parsing rule usually means a new row. Select, read, copy and release have to follow one
 * another in that order for each item.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/fatal_error.h"
#include "rig/text_io_rig.h"
#include "textio/item_input.h"

namespace logsift::testing {
namespace {

struct ReadOutcome {
  std::vector<std::string> items;
  // Stays empty when the loop stops at the end test. After an error it holds the number, and items
  // still has what was read before it.
  std::optional<int> failure;
};

// Reads items from a keyword list file the way the loader does: an end
// test, then one item, until the data end.
ReadOutcome readAllItems(const std::string& file) {
  TextIoRig rig;
  rig.memory.put("/run/KW.INI", file);
  ReadOutcome outcome;
  rig.channels.open(Str::constant("KW.INI"), 1, kModeInput);
  try {
    while (!rig.channels.atEnd(1)) {
      // Has to be repeated for each item, because readItem leaves no channel current, as the check
      // below confirms.
      rig.channels.selectForItems(1);
      Str item = readItem(rig.io);
      EXPECT_EQ(rig.channels.current(), 0) << "the statement leaves no channel current";
      // The text is copied out first, since releaseIfTemp may give its room back to the pool.
      outcome.items.push_back(toStdString(rig.pool, item));
      releaseIfTemp(rig.pool, item);
      EXPECT_EQ(rig.pool.liveRoom(), 0) << "the gathered text is released";
    }
  } catch (const FatalError& e) {
    outcome.failure = e.number;
  }
  return outcome;
}

struct ItemCase {
  const char* name;
  std::string file;
  std::vector<std::string> items;
  std::optional<int> failure = std::nullopt;
};

TEST(ItemReader, CutsItemsFromTheKeywordListFile) {
  std::string long1000(1000, 'k');
  std::string long255(255, 'b');
  // Zero bytes need the length passed to std::string, or the literal would end at the first one.
  // "\x1a" stands apart from "ERROR" because E would be read as another hex digit. Two rows differ
  // on purpose: after "AB" the characters CD become the next item, but with a tab before the quote
  // they are dropped up to the line end.
  const std::vector<ItemCase> cases = {
      {"two items on one line", "ERROR, FATAL\r\n", {"ERROR", "FATAL"}},
      {"quoted item with comma and inner space, in spaces", "  \"A, B\"  \r\nNEXT\r\n", {"A, B", "NEXT"}},
      {"empty line and line of spaces", "\r\n   \r\nX\r\n", {"", "", "X"}},
      {"line ending in a comma", "ERROR,\r\nX\r\n", {"ERROR", "", "X"}},
      {"leading tabs and spaces, trailing spaces", "\t \tERROR  \r\n", {"ERROR"}},
      {"a trailing tab stays", "ERROR\t\r\n", {"ERROR\t"}},
      {"inner blanks stay", "MY  LOG\tX\r\n", {"MY  LOG\tX"}},
      {"line feeds run lines together", "ERROR\nFATAL\n", {"ERRORFATAL"}},
      {"line feeds up to the first comma", "ERROR\nFATAL,\nX\n", {"ERRORFATAL", "X"}},
      {"line feeds and one carriage return after them", "A\n\n\rB\r\n", {"AB"}},
      {"carriage-return line ends", "ERROR\rFATAL\r", {"ERROR", "FATAL"}},
      {"last line without a line end", "ERROR\r\nFATAL", {"ERROR", "FATAL"}},
      {"0x1A ends the data inside an item", "ERROR\r\nFA\x1aTAL\r\n", {"ERROR", "FA"}},
      {"0x1A first: no item", "\x1a" "ERROR\r\n", {}},
      {"zero bytes are dropped", std::string("A\0B\r\n\"C\0D\"\r\n", 11), {"AB", "CD"}},
      {"spaces before the end of data", "ERROR\r\n   ", {"ERROR"}, 62},
      {"spaces before 0x1A", "ERROR\r\n  \x1aX\r\n", {"ERROR"}, 62},
      {"unclosed quote runs to the end of data", "\"AB\r\nCD, E\r\n", {"AB\r\nCD, E\r\n"}},
      {"quoted item followed by characters", "\"AB\"CD,X\r\n", {"AB", "CD", "X"}},
      {"quoted item, blanks, then the next item", "\"AB\"  X\r\n", {"AB", "X"}},
      {"tab, quoted item, characters", "\t\"AB\"CD\r\nX\r\n", {"AB", "X"}},
      {"double quotes inside an unquoted item", "A\"B\"\r\n", {"A\"B\""}},
      {"item filling the line buffer", long255 + "\r\n", {long255}},
      {"item of 1,000 characters", long1000 + "\r\nX\r\n", {long1000, "X"}},
      {"quoted item of 1,000 characters", "\"" + long1000 + "\"\r\n", {long1000}},
  };
  for (const ItemCase& c : cases) {
    ReadOutcome got = readAllItems(c.file);
    EXPECT_EQ(got.items, c.items) << c.name;
    EXPECT_EQ(got.failure, c.failure) << c.name;
  }
}

TEST(ItemReader, FailsAtTheEndOfData) {
  TextIoRig rig;
  rig.memory.put("/run/KW.INI", "");
  rig.channels.open(Str::constant("KW.INI"), 1, kModeInput);
  // No end test comes first here, unlike in readAllItems, so readItem itself meets the end of an
  // empty file.
  rig.channels.selectForItems(1);
  try {
    readItem(rig.io);
    FAIL() << "no failure";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.number, 62);
  }
}

// The item scanner over a typed line: the item and the character after it.
TEST(ItemScanner, FindsTheItemAndWhatFollows) {
  struct Case {
    std::string line;
    std::string item;
    char following;  // 0: the end mark
  };
  const std::vector<Case> cases = {
      {"", "", 0},
      {"     ", "", 0},
      {"  MY LOG.DAT  ", "MY LOG.DAT", 0},
      {"Log.Dat", "Log.Dat", 0},
      {"a,b", "a", ','},
      {"\"a,b\"", "a,b", 0},
      {"\"abc", "abc", 0},
      {"\"abc\" x", "abc", 'x'},
      {"\t\n \"x y\" \t", "x y", 0},
      {"ab\t", "ab\t", 0},
      {"ab \t ,c", "ab \t", ','},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> text(c.line.begin(), c.line.end());
    // The zero is the end mark for the scan, and a valid target for got.following when nothing
    // comes after the item.
    text.push_back(0);
    ScannedItem got = scanItem(text);
    // Quotes and outer blanks lie outside start and length. For "a,b" in quotes, start is 1,
    // length 3 and following 5, the index of the end mark.
    EXPECT_EQ(std::string(text.begin() + static_cast<long>(got.start),
                          text.begin() + static_cast<long>(got.start + got.length)),
              c.item)
        << c.line;
    EXPECT_EQ(static_cast<char>(text[got.following]), c.following) << c.line;
  }
}

}  // namespace
}  // namespace logsift::testing
