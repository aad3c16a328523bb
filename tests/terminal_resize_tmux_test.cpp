// The display on a terminal whose size changes during the run: at each
// resize the scroll region is set again and the whole display is drawn
// from the model, cut to the terminal when it is smaller. The display
// stays 80 columns and R rows, so back at 80x25 the screen is the model's
// and the run ends with the screen of the same run without a resize.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "support/blocked_call.h"
#include "support/long_log.h"
#include "support/pipe.h"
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

// The pane's terminal as the program sees it, for its size and its output flow.
struct PaneTerminal {
  explicit PaneTerminal(const std::string& path) : fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
  ~PaneTerminal() {
    if (fd >= 0) {
      ::tcflow(fd, TCOON);
      ::close(fd);
    }
  }
  bool hasSize(int columns, int rows) const {
    winsize ws{};
    return ::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col == columns && ws.ws_row == rows;
  }
  // The kernel sends SIGWINCH as it sets the size: once the terminal has
  // it, the program has been told.
  bool waitForSize(int columns, int rows) const {
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!hasSize(columns, rows)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
  int fd;
};

// A storm of resizes that ends as the run ends: the last ones come while
// the program writes its very last bytes (the terminal's output is held
// stopped there), after the last statement line. The screen it leaves is
// still the model's: that of the same run without a resize.
TEST(TerminalResize, ResizesUpToTheLastMomentLeaveTheScreenOfTheRunWithoutThem) {
  if (!tmuxAvailable()) GTEST_SKIP() << "tmux not installed";
  const std::string log = logWithHits(200 << 10, 40);
  ScratchDir plain;
  plain.write("logsift.ini", iniLines({"ERR"}));
  plain.write("app.log", log);
  TmuxSession still(plain.path(), commandLine());
  ASSERT_TRUE(still.waitFor("Input Log Filename"));
  still.sendKeys({"app.log", "Enter"});
  ASSERT_TRUE(still.waitForExit(60s));
  std::vector<std::string> ended = still.screen();

  // The summary file is a FIFO kept full, so that the run waits in its
  // last write, at line 710, with every screen row written.
  ScratchDir dir;
  dir.write("logsift.ini", iniLines({"ERR"}));
  dir.write("app.log", log);
  ASSERT_EQ(::mkfifo(dir.file("app.sum").c_str(), 0644), 0);
  int summary = ::open(dir.file("app.sum").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(summary, 0);
  fillPipe(summary);
  TmuxSession tmux(dir.path(), commandLine());
  tmux.pipeOutput(dir.file("output.bin"));
  PaneTerminal pane(tmux.format("#{pane_tty}"));
  ASSERT_GE(pane.fd, 0);
  ASSERT_TRUE(tmux.waitFor("Input Log Filename"));
  int pid = tmux.logsiftPid();
  ASSERT_GT(pid, 0);
  tmux.sendKeys({"app.log", "Enter"});
  ASSERT_TRUE(waitUntilInCall(pid, pid, SYS_write, "/app.sum"));

  // Drawn cut to a smaller terminal while it waits there.
  tmux.resize(60, 20);
  ASSERT_TRUE(waitForOutput(dir, kShortRedraw, 1));

  // Then the terminal takes no output: the run ends up in its last write
  // to it, past every statement line, and the storm's last resizes come.
  ASSERT_EQ(::tcflow(pane.fd, TCOOFF), 0);
  std::string filled(4096, 'x');
  for (size_t got = 0; got < filled.size();) {
    ssize_t n = ::read(summary, filled.data() + got, filled.size() - got);
    ASSERT_GT(n, 0);
    got += static_cast<size_t>(n);
  }
  EXPECT_EQ(filled, std::string(4096, '\0'));
  std::string tty = tmux.format("#{pane_tty}");
  ASSERT_TRUE(waitUntilInCall(pid, pid, SYS_write, tty));
  tmux.resize(70, 22);
  tmux.resize(60, 20);
  tmux.resize(80, 25);
  ASSERT_TRUE(pane.waitForSize(80, 25));
  ASSERT_EQ(::tcflow(pane.fd, TCOON), 0);

  ASSERT_TRUE(tmux.waitForExit(60s)) << tmux.screenText();
  EXPECT_EQ(dir.read("exit.txt"), "EXIT=0\n");
  EXPECT_EQ(cut(tmux.screen(), 80, 25), cut(ended, 80, 25)) << tmux.screenText();
  ::fcntl(summary, F_SETFL, O_NONBLOCK);
  EXPECT_EQ(readAll(summary), plain.read("app.sum"));
  ::close(summary);
}

}  // namespace
}  // namespace logsift::testing
