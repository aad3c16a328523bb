// The display on a terminal whose size changes during the run: at each
// resize the scroll region is set again and the whole display is drawn
// from the model, cut to the terminal when it is smaller. The display
// stays 80 columns and R rows, so back at 80x25 the screen is the model's
// and the run ends with the screen of the same run without a resize.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "support/blocked_call.h"
#include "support/long_log.h"
#include "support/run_binary.h"
#include "support/tmux_session.h"

namespace logsift::testing {
namespace {

using namespace std::chrono_literals;

std::string commandLine() { return std::string(LOGSIFT_BINARY) + "; echo EXIT=$? > exit.txt"; }

// The first `rows` rows of a screen, each cut at `columns`.
std::vector<std::string> cut(const std::vector<std::string>& screen, int columns, int rows) {
  std::vector<std::string> part;
  for (int r = 0; r < rows; ++r) {
    std::string row = r < static_cast<int>(screen.size()) ? screen[static_cast<size_t>(r)] : "";
    row = row.substr(0, static_cast<size_t>(columns));
    while (!row.empty() && row.back() == ' ') row.pop_back();
    part.push_back(row);
  }
  return part;
}

size_t countOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Waits until the program has written `sequence` `times` times, as the
// pane's output shows: the redraw that a resize asks for is out.
bool waitForOutput(const ScratchDir& dir, const std::string& sequence, size_t times) {
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (countOf(dir.read("output.bin"), sequence) >= times) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// The whole-display redraws on a terminal shorter than the display (no
// scroll region) and on one of 25 rows (the text area as the region).
const std::string kShortRedraw = "\x1b[r\x1b[2J";
const std::string kFullRedraw = "\x1b[1;24r\x1b[2J";

TEST(TerminalResize, AResizedRunEndsWithTheScreenOfTheSameRunWithoutAResize) {
  if (!tmuxAvailable()) GTEST_SKIP() << "tmux not installed";
  const std::string log = logWithHits(600 << 10, 40);
  const std::string half = log.substr(0, log.size() / 2);

  // The same run without a resize, on a log in a file.
  ScratchDir plain;
  plain.write("logsift.ini", iniLines({"ERR"}));
  plain.write("app.log", log);
  TmuxSession still(plain.path(), commandLine());
  ASSERT_TRUE(still.waitFor("Input Log Filename"));
  still.sendKeys({"-l", "app"});
  ASSERT_TRUE(still.waitFor("? app"));
  std::vector<std::string> typing = still.screen();
  still.sendKeys({"-l", ".log"});
  still.sendKeys({"Enter"});
  ASSERT_TRUE(still.waitForExit(60s));
  std::vector<std::string> ended = still.screen();
  ASSERT_NE(plain.read("app.sum"), "<absent>");

  // Resized while the answer is typed, and again while the run waits for
  // the second half of its log, which arrives through a FIFO.
  ScratchDir dir;
  dir.write("logsift.ini", iniLines({"ERR"}));
  ASSERT_EQ(::mkfifo(dir.file("app.log").c_str(), 0644), 0);
  TmuxSession tmux(dir.path(), commandLine());
  tmux.pipeOutput(dir.file("output.bin"));
  ASSERT_TRUE(tmux.waitFor("Input Log Filename"));
  tmux.sendKeys({"-l", "app"});
  ASSERT_TRUE(tmux.waitFor("? app"));
  int pid = tmux.logsiftPid();
  ASSERT_GT(pid, 0);

  tmux.resize(60, 20);
  ASSERT_TRUE(waitForOutput(dir, kShortRedraw, 1));
  EXPECT_EQ(cut(tmux.screen(), 60, 20), cut(typing, 60, 20)) << tmux.screenText();
  tmux.resize(80, 25);
  ASSERT_TRUE(waitForOutput(dir, kFullRedraw, 1));
  EXPECT_EQ(cut(tmux.screen(), 80, 25), cut(typing, 80, 25)) << tmux.screenText();

  tmux.sendKeys({"-l", ".log"});
  tmux.sendKeys({"Enter"});
  int writer = ::open(dir.file("app.log").c_str(), O_WRONLY | O_CLOEXEC);  // once the run has opened it
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, half.data(), half.size()), static_cast<ssize_t>(half.size()));
  ASSERT_TRUE(waitUntilInCall(pid, pid, SYS_read, "/app.log"));
  tmux.resize(60, 20);
  ASSERT_TRUE(waitForOutput(dir, kShortRedraw, 2));
  tmux.resize(80, 25);
  ASSERT_TRUE(waitForOutput(dir, kFullRedraw, 2));
  ASSERT_EQ(::write(writer, log.data() + half.size(), log.size() - half.size()),
            static_cast<ssize_t>(log.size() - half.size()));
  ::close(writer);
  ASSERT_TRUE(tmux.waitForExit(60s)) << tmux.screenText();
  EXPECT_EQ(dir.read("exit.txt"), "EXIT=0\n");
  EXPECT_EQ(cut(tmux.screen(), 80, 25), cut(ended, 80, 25));
  EXPECT_EQ(dir.read("app.sum"), plain.read("app.sum"));
  EXPECT_TRUE(dir.read("app.out") == plain.read("app.out")) << "the extracts differ";
}

}  // namespace
}  // namespace logsift::testing
