// The real program on a real 80x25 terminal: what tmux shows must be what
// the display model makes of the same output, and the terminal must be
// back in its own mode afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "rig/text_io_rig.h"
#include "support/run_binary.h"
#include "support/tmux_session.h"
#include "textio/text_out.h"

namespace logsift::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kRows = 25;

// While the program reads the answer as a plain stream in the terminal's
// cooked mode, Enter must reach it as a carriage return: the pane's
// shell sets that up, and the mode the program must leave behind is the
// one in force when it starts ("before.txt").
std::string paneCommand(const std::string& program) {
  return "stty -icrnl eol ^M; stty -a > before.txt; " + program + "; stty -a > after.txt";
}

struct HitBlock {
  std::string keywordLine;
  std::string windowLine;  // ">>>", the 200 window bytes, "<<<"
};

// The extract file cut into its blocks: the keyword line, " ", the
// 206-byte window line (which may hold the log's own CR and LF), " ".
std::vector<HitBlock> readBlocks(const std::string& extract) {
  std::vector<HitBlock> blocks;
  size_t at = 0;
  while (at < extract.size()) {
    HitBlock b;
    size_t end = extract.find("\r\n", at);
    if (end == std::string::npos) break;
    b.keywordLine = extract.substr(at, end - at);
    at = end + 2;
    if (extract.compare(at, 3, " \r\n") != 0) break;
    at += 3;
    b.windowLine = extract.substr(at, 206);
    at += 206;
    if (extract.compare(at, 5, "\r\n \r\n") != 0) break;
    at += 5;
    blocks.push_back(b);
  }
  EXPECT_EQ(at, extract.size()) << "the extract file is not a sequence of hit blocks";
  return blocks;
}

// What the screen shows from the clear after the answer to the end of a
// run: the three file names and the empty line, the hit blocks of the
// extract file, the summary of the keywords that were hit.
void showRunAfterClear(TextIoRig& c, const ScratchDir& dir, const std::string& logName,
                       const std::vector<std::string>& keywords) {
  std::string stem = logName.substr(0, logName.size() - 4);
  clearScreen(c.io);
  c.printLine("Input Log File to be processed: " + logName);
  c.printLine("Output Extract File:            " + stem + ".out");
  c.printLine("Output Summary File:            " + stem + ".sum");
  c.printLine(" ");
  std::vector<HitBlock> blocks = readBlocks(dir.read(stem + ".out"));
  for (const HitBlock& b : blocks) {
    c.printLine(b.keywordLine);
    c.printLine(" ");
    c.printLine(b.windowLine);
    c.printLine(" ");
  }
  for (const std::string& k : keywords) {
    int hits = 0;
    for (const HitBlock& b : blocks) hits += b.keywordLine == "< " + k + " >";
    if (hits == 0) continue;
    printText(c.io, Str::constant(k), ItemEnd::zone);
    printNumber(c.io, static_cast<float>(hits), ItemEnd::line);
  }
}

void expectScreenIs(TmuxSession& pane, const DisplayModel& model) {
  std::vector<std::string> want = screenRows(model);
  std::vector<std::string> got = pane.screen();
  ASSERT_GE(got.size(), static_cast<size_t>(kRows));
  for (int r = 0; r < kRows; ++r) EXPECT_EQ(got[static_cast<size_t>(r)], want[static_cast<size_t>(r)]) << "row " << r + 1;
}

// After the program: the mode it found, the cursor shown where the display
// left it, the scroll region the whole screen again.
void expectTerminalBack(TmuxSession& pane, const ScratchDir& dir, const DisplayModel& model) {
  ASSERT_TRUE(waitForFile(dir, "after.txt"));
  // The restore sequence, the program's last output, has reached the pane.
  EXPECT_TRUE(pane.waitForFormat("#{scroll_region_upper} #{scroll_region_lower} #{cursor_flag}",
                                 "0 " + std::to_string(kRows - 1) + " 1"));
  std::string before = dir.read("before.txt");
  std::string after = dir.read("after.txt");
  EXPECT_EQ(after, before);
  EXPECT_NE(after.find(" icanon"), std::string::npos);
  EXPECT_NE(after.find(" echo "), std::string::npos);
  EXPECT_EQ(pane.format("#{cursor_flag}"), "1");
  EXPECT_EQ(pane.format("#{scroll_region_upper} #{scroll_region_lower}"), "0 " + std::to_string(kRows - 1));
  EXPECT_EQ(pane.format("#{cursor_y} #{cursor_x}"),
            std::to_string(model.cursorRow() - 1) + " " + std::to_string(model.cursorColumn() - 1));
}

struct RunCase {
  const char* name;
  std::vector<std::string> keywords;
  std::function<std::string()> log;
};

void PrintTo(const RunCase& run, std::ostream* os) { *os << run.name; }

std::string filler(size_t n, char first) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(i % 9 == 8 ? ' ' : static_cast<char>(first + i % 7));
  return s;
}

std::string longKeyword() { return std::string(30, 'Q') + std::string(30, 'Z'); }

const RunCase kRuns[] = {
    {"one screen: control bytes and glyphs in a window, a summary count on the next row",
     {"ERROR", "WARN", longKeyword()},
     [] {
       std::string glyphs = "a\r\nb\r\n\tc\x08\x1b\x07\x01\xb0\xe1";
       glyphs.push_back('\0');
       glyphs += "d";
       return filler(120, 'a') + glyphs + " ERROR " + filler(260, 'h') + " " + longKeyword() + " " + filler(150, 'p');
     }},
    {"many hits: the text area scrolls, one window holds 30 line feeds",
     {"ERROR", "WARN"},
     [] {
       std::string log;
       for (int i = 0; i < 30; ++i) {
         log += filler(40, 'k') + (i % 3 == 0 ? " WARN " : " ERROR ");
         if (i == 10) log += std::string(30, '\n') + filler(100, 'c');
       }
       return log + filler(300, 'c');
     }},
};

class ConsoleTmux : public ::testing::TestWithParam<RunCase> {};

TEST_P(ConsoleTmux, TheScreenIsTheDisplayModelOfTheRun) {
  if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  const RunCase& run = GetParam();
  ScratchDir dir;
  std::string ini;
  for (const std::string& k : run.keywords) ini += k + "\r\n";
  dir.write("logsift.ini", ini);
  dir.write("app.log", run.log());

  TmuxSession pane(dir.path(), paneCommand(LOGSIFT_BINARY));
  ASSERT_TRUE(pane.waitFor("Input Log Filename")) << pane.screenText();
  // The text area is a scroll region of rows 1 to 24; the cursor is shown
  // for the typing, after the "? " of the prompt.
  EXPECT_EQ(pane.format("#{scroll_region_upper} #{scroll_region_lower}"), "0 " + std::to_string(kRows - 2));
  EXPECT_TRUE(pane.waitForFormat("#{cursor_flag}", "1"));
  int promptRow = std::stoi(pane.format("#{cursor_y}"));
  EXPECT_EQ(pane.screen()[static_cast<size_t>(promptRow)], "?");
  EXPECT_EQ(pane.format("#{cursor_x}"), "2");
  pane.sendKeys({"-l", "app.log"});
  pane.sendKeys({"C-m"});
  ASSERT_TRUE(waitForFile(dir, "after.txt")) << pane.screenText();

  TextIoRig expected(RigOptions::modelDisplay());
  showRunAfterClear(expected, dir, "app.log", run.keywords);
  EXPECT_FALSE(readBlocks(dir.read("app.out")).empty());
  expectScreenIs(pane, *expected.model);
  expectTerminalBack(pane, dir, *expected.model);
}

INSTANTIATE_TEST_SUITE_P(Runs, ConsoleTmux, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<RunCase>& param) {
                           return param.index == 0 ? std::string("OneScreen") : std::string("Scrolling");
                         });

// A cursor on the last row at start: the terminal's rows 1 to 24 move up
// once before the first output, and the last row stays clear.
TEST(ConsoleTmuxStart, OnTheLastRowTheTextAreaScrollsBeforeTheFirstOutput) {
  if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  ScratchDir failing;  // no logsift.ini: the run ends with its failure message
  std::string message = runLogsift(failing, "").stdoutBytes;
  ASSERT_FALSE(message.empty());

  ScratchDir dir;
  TmuxSession pane(dir.path(), "seq 1 30; " + paneCommand(std::string(LOGSIFT_BINARY) + " < /dev/null"));
  ASSERT_TRUE(waitForFile(dir, "after.txt")) << pane.screenText();

  // What the terminal showed when the program started: the last 24
  // numbers above the cursor, which stood at column 1 of row 25.
  TextIoRig expected(RigOptions::modelDisplay(kRows, kRows, 1));
  for (int r = 1; r <= kRows - 1; ++r) {
    std::string shown = std::to_string(30 - (kRows - 1) + r);
    for (size_t i = 0; i < shown.size(); ++i) expected.model->setCell(r, static_cast<int>(i) + 1, static_cast<uint8_t>(shown[i]));
  }
  expected.console.writeRaw(message);
  expectScreenIs(pane, *expected.model);
  expectTerminalBack(pane, dir, *expected.model);
}

}  // namespace
}  // namespace logsift::testing

namespace logsift::testing {
namespace {

// The program started in a pane with nothing to read, so that it fails at
// once, its standard error to a file; `environment` goes before it.
std::string failingStartIn(const std::string& environment = "") {
  return paneCommand(environment + LOGSIFT_BINARY + " < /dev/null 2> err.txt");
}

// What the program wrote to standard error, once the pane's command is
// over; empty when it timed out.
std::string notesOf(TmuxSession& pane, const ScratchDir& dir) {
  if (!waitForFile(dir, "after.txt")) {
    ADD_FAILURE() << pane.screenText();
    return "";
  }
  return dir.read("err.txt");
}

// A terminal narrower than the display: one warning line on standard
// error before the run, and the display's rows cut at the terminal's edge.
TEST(ConsoleTmuxStart, ANarrowTerminalIsWarnedOfOnceAndTheRunGoesOn) {
  if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  ScratchDir failing;
  std::string message = runLogsift(failing, "").stdoutBytes;
  struct Case {
    int columns;
    bool warned;
  };
  for (Case c : {Case{60, true}, Case{80, false}}) {
    SCOPED_TRACE(c.columns);
    ScratchDir dir;
    TmuxSession pane(dir.path(), failingStartIn(), c.columns, kRows);
    std::string err = notesOf(pane, dir);
    if (!c.warned) {
      EXPECT_EQ(err, "");
      continue;
    }
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_NE(err.find(std::to_string(c.columns)), std::string::npos) << err;
    TextIoRig expected(RigOptions::modelDisplay(kRows, 1, 1));
    expected.console.writeRaw(message);
    std::vector<std::string> want = screenRows(*expected.model);
    std::vector<std::string> got = pane.screen();
    ASSERT_GE(got.size(), 3u);
    for (size_t r = 0; r < 3; ++r) {
      std::string cut = want[r].substr(0, static_cast<size_t>(c.columns));
      while (!cut.empty() && cut.back() == ' ') cut.pop_back();
      EXPECT_EQ(got[r], cut) << "row " << r + 1;
    }
  }
}

// A terminal that cannot move the cursor, as an editor's shell buffer
// says with TERM=dumb: one warning line on standard error before the run,
// which then goes on as on any terminal.
TEST(ConsoleTmuxStart, ATerminalThatCannotMoveTheCursorIsWarnedOfOnce) {
  if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* term;
    bool warned;
  };
  for (Case c : {Case{"dumb", true}, Case{"xterm", false}}) {
    SCOPED_TRACE(c.term);
    ScratchDir dir;
    TmuxSession pane(dir.path(), failingStartIn("TERM=" + std::string(c.term) + " "));
    std::string err = notesOf(pane, dir);
    if (!c.warned) {
      EXPECT_EQ(err, "");
      continue;
    }
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_NE(err.find("TERM=dumb"), std::string::npos) << err;
    EXPECT_NE(err.find("the display needs an ANSI terminal"), std::string::npos) << err;
    EXPECT_TRUE(pane.waitFor("File not found in line 4010")) << pane.screenText();
  }
}

}  // namespace
}  // namespace logsift::testing
