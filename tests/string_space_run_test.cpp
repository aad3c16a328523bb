// Running out of string space in the real program: while the keyword list
// loads, and at the scan's first step when the keywords leave too little.
// The expected moments are worked out here from the pool's rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_binary.h"
#include "textio/string_pool.h"

namespace logsift::testing {
namespace {

// Room of a string of n characters: a 2-byte back reference, then the
// characters padded to an even count.
int room(int n) { return n == 0 ? 0 : 2 + n + n % 2; }

std::string keyword(int i, int length) {
  std::string k = "KW" + std::to_string(i) + "Q";
  k.resize(static_cast<size_t>(length), static_cast<char>('A' + i % 26));
  return k;
}

// The end of a failure report: the message for `text` at `line`, then
// the code address (4 hex digits, a colon, 4 hex digits) and CR LF.
std::string failureHead(const std::string& text, int line) {
  return "\r\n" + text + " in line " + std::to_string(line) + " of module LOGSIFT  at address ";
}
constexpr size_t kAddressAndLineEnd = 11;

void expectFailureAtEnd(const std::string& screen, const std::string& text, int line) {
  std::string head = failureHead(text, line);
  ASSERT_GE(screen.size(), head.size() + 11);
  std::string tail = screen.substr(screen.size() - head.size() - 11);
  EXPECT_EQ(tail.substr(0, head.size()), head) << screen.substr(screen.size() - 200);
  std::string address = tail.substr(head.size());
  EXPECT_EQ(address[4], ':');
  EXPECT_EQ(address.substr(9), "\r\n");
}

TEST(StringSpaceEndToEnd, KeywordsBeyondThePoolFailAtLine4040AfterTheOnesThatFit) {
  constexpr int kLength = 60;
  // While the list loads, its file's record takes room from the pool, and
  // each keyword is read while all before it are held.
  const int fitting = (kPoolSize - kChannelRecordRoom) / room(kLength);
  ASSERT_LT(fitting, 999);
  std::string ini;
  std::string echo;
  for (int i = 1; i <= 999; ++i) {
    ini += keyword(i, kLength) + "\r\n";
    if (i <= fitting) echo += keyword(i, kLength) + "\r\n";
  }
  ScratchDir dir;
  dir.write("logsift.ini", ini);
  RunResult r = runLogsift(dir, "scan.log\r");
  EXPECT_EQ(r.exitCode, 0);
  ASSERT_GE(r.stdoutBytes.size(), echo.size());
  EXPECT_EQ(r.stdoutBytes.substr(0, echo.size()), echo);
  EXPECT_EQ(r.stdoutBytes.find(keyword(fitting + 1, kLength)), std::string::npos);
  expectFailureAtEnd(r.stdoutBytes, "Out of string space", 4040);
  // Nothing but the echo and the report.
  EXPECT_EQ(r.stdoutBytes.size(), echo.size() + failureHead("Out of string space", 4040).size() + kAddressAndLineEnd);
}

// The run with the answer "scan.log" and a log of 201 characters that
// hold no keyword: the strings held when the scan begins are the keywords,
// the default name (12 characters) and the three names of 8 characters;
// the input log's and the extract file's records are open.
constexpr int kAnswer = 8;
int heldBeforeScan(int keywordRoom) { return keywordRoom + room(12) + 3 * room(kAnswer); }
int scanRoom(int keywordRoom) { return kPoolSize - 2 * kChannelRecordRoom - heldBeforeScan(keywordRoom); }

struct Peak {
  int line;
  int room;  // beyond what is held before the scan
  int failure;
};

// The first step of the scan, the first round of the flush and the summary
// file's open, for keywords of 60 characters in slots 1, 2 and last (the
// padded keyword of the last slot is still held after each test), each
// operation's room taken while its arguments live.
std::vector<Peak> scanPeaks() {
  const int window = room(200), padded = room(62), spaced = room(61), slid = room(199), current = room(1);
  return {
      {120, window, 14},                                 // the fill
      {2020, window + spaced + padded, 14},              // slot 1: " " + keyword, then + " "
      {2030, window + padded + room(62), 14},            // the window's 62 characters from 100
      {2020, window + padded + spaced + padded, 14},     // slot 2, slot 1's padded still held
      {220, window + padded + slid, 14},                 // the last 199 while the window lives
      {240, slid + padded + current, 14},                // one character read
      {260, slid + padded + current + room(200), 14},    // window + character
      {320, window + current + padded + slid + room(200), 14},  // flush: last 199 + " "
      {700, window + current + padded + kChannelRecordRoom, 7},  // the summary file's record
  };
}

// Keywords of 60 characters in slots 1, 2 and last, shorter ones between,
// together taking exactly `total` bytes.
std::vector<std::string> keywordsTaking(int total) {
  const int full = room(60);
  int count = (total - 4) / full;
  int rest = total - count * full;
  std::vector<int> shorter;
  if (rest <= full) {
    shorter = {rest - 2};
  } else {
    shorter = {rest / 2 - 2, rest - rest / 2 - 2};
  }
  std::vector<std::string> list;
  for (int i = 0; i < count; ++i) list.push_back(keyword(i + 1, 60));
  for (size_t s = 0; s < shorter.size(); ++s)
    list.insert(list.begin() + 2 + static_cast<std::ptrdiff_t>(s), keyword(5000 + static_cast<int>(s), shorter[s]));
  return list;
}

TEST(StringSpaceEndToEnd, KeywordsThatLeaveTooLittleFailAtTheScanLineWhereRoomRunsOut) {
  std::vector<Peak> peaks = scanPeaks();
  // For every peak, a scan room just short of it, and one that is enough for all.
  std::vector<int> rooms;
  int highest = 0;
  for (const Peak& p : peaks) {
    if (p.room > highest) rooms.push_back(p.room - 2);
    highest = std::max(highest, p.room);
  }
  rooms.push_back(highest);
  for (int free : rooms) {
    int keywordRoom = kPoolSize - 2 * kChannelRecordRoom - heldBeforeScan(0) - free;
    std::vector<std::string> list = keywordsTaking(keywordRoom);
    int total = 0;
    std::string ini;
    for (const std::string& k : list) {
      total += room(static_cast<int>(k.size()));
      ini += k + "\r\n";
    }
    ASSERT_EQ(total, keywordRoom);
    ASSERT_EQ(scanRoom(total), free);
    ASSERT_LT(list.size(), 999u);
    const Peak* expected = nullptr;
    for (const Peak& p : peaks) {
      if (p.room > free) {
        expected = &p;
        break;
      }
    }
    SCOPED_TRACE(::testing::Message() << "scan room " << free << ", " << list.size() << " keywords, expected line "
                                    << (expected ? expected->line : 0));

    ScratchDir dir;
    dir.write("logsift.ini", ini);
    dir.write("scan.log", std::string(201, '.'));
    dir.write("scan.out", "an old extract");
    dir.write("scan.sum", "an old summary");
    RunResult r = runLogsift(dir, "scan.log\r");
    EXPECT_EQ(r.exitCode, 0);
    // The extract file was opened at line 105, before any of these lines,
    // and is cut to what the run wrote to it: nothing.
    EXPECT_EQ(dir.read("scan.out"), "");
    if (expected == nullptr) {
      EXPECT_EQ(dir.read("scan.sum"), "");
      EXPECT_EQ(r.stdoutBytes.find(" in line "), std::string::npos);
      continue;
    }
    expectFailureAtEnd(r.stdoutBytes, expected->failure == 7 ? "Out of memory" : "Out of string space",
                       expected->line);
    EXPECT_EQ(dir.read("scan.sum"), "an old summary");
  }
}

}  // namespace
}  // namespace logsift::testing
