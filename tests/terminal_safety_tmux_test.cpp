// Every end of a run on a real terminal under tmux leaves the terminal as
// it found it: the same line settings (stty -g before and after), the
// cursor shown, its shape and the scroll region back to the terminal's
// own. The ends: the normal end, a failure, a break typed in the answer
// and during the scan, SIGTERM and SIGHUP, and crash signals.
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <ostream>
#include <sstream>
#include <thread>

#include "platform/terminal_posix.h"
#include "support/long_log.h"
#include "support/proc_status.h"
#include "support/run_binary.h"
#include "support/tmux_session.h"

namespace logsift::testing {
namespace {

using namespace std::chrono_literals;

// When the end comes: while the operator types the answer, or during the scan.
enum class When { Answer, Scan };

struct End {
  const char* name;
  When when;
  int signal;            // sent with kill; 0: the end comes from the keyboard or the run
  const char* answer;    // typed and entered before the end (Answer: nothing entered)
  const char* key;       // a key sent to end the run (tmux send-keys), or nullptr
  bool prompt;           // the end shows the key prompt, answered with a key
  bool exitZero;
};

const End kEnds[] = {
    {"NormalEnd", When::Answer, 0, "short.log", nullptr, false, true},
    {"Failure", When::Answer, 0, "missing.log", nullptr, true, true},
    {"BreakInTheAnswer", When::Answer, 0, nullptr, "C-c", true, true},
    {"BreakDuringTheScan", When::Scan, 0, nullptr, "C-c", true, true},
    {"SigtermInTheAnswer", When::Answer, SIGTERM, nullptr, nullptr, false, true},
    {"SigtermDuringTheScan", When::Scan, SIGTERM, nullptr, nullptr, false, true},
    {"SighupInTheAnswer", When::Answer, SIGHUP, nullptr, nullptr, false, true},
    {"SighupDuringTheScan", When::Scan, SIGHUP, nullptr, nullptr, false, true},
    {"SegvInTheAnswer", When::Answer, SIGSEGV, nullptr, nullptr, false, false},
    {"SegvDuringTheScan", When::Scan, SIGSEGV, nullptr, nullptr, false, false},
    {"AbortDuringTheScan", When::Scan, SIGABRT, nullptr, nullptr, false, false},
    {"BusErrorInTheAnswer", When::Answer, SIGBUS, nullptr, nullptr, false, false},
};

void PrintTo(const End& end, std::ostream* os) { *os << end.name; }

bool waitForOutputHolding(const ScratchDir& dir, const std::string& part) {
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    if (dir.read("output.bin").find(part) != std::string::npos) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// The last of the given control sequences in the output, or "" if none.
std::string lastOf(const std::string& output, const std::vector<std::string>& sequences) {
  std::string last;
  size_t lastAt = 0;
  for (const std::string& s : sequences) {
    size_t at = output.rfind(s);
    if (at != std::string::npos && (last.empty() || at >= lastAt)) {
      last = s;
      lastAt = at;
    }
  }
  return last;
}

// The cursor shape sequences (CSI n SP q) and the scroll region settings (CSI t;b r).
std::string lastShape(const std::string& output) {
  return lastOf(output, {"\x1b[0 q", "\x1b[1 q", "\x1b[2 q", "\x1b[3 q", "\x1b[4 q", "\x1b[5 q", "\x1b[6 q", "\x1b[ q"});
}
bool scrollRegionLeftSet(const std::string& output) {
  size_t reset = output.rfind("\x1b[r");
  // A region is set as CSI top ; bottom r.
  for (size_t at = output.find("\x1b["); at != std::string::npos; at = output.find("\x1b[", at + 2)) {
    size_t i = at + 2;
    while (i < output.size() && (std::isdigit(static_cast<unsigned char>(output[i])) || output[i] == ';')) ++i;
    if (i < output.size() && output[i] == 'r' && i > at + 2 && (reset == std::string::npos || at > reset)) return true;
  }
  return false;
}

class TerminalSafety : public ::testing::TestWithParam<End> {};

TEST_P(TerminalSafety, TheTerminalIsAsTheRunFoundIt) {
  if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  const End& end = GetParam();
  ScratchDir dir;
  dir.write("logsift.ini", iniLines({kLongLogKeyword}));
  dir.write("short.log", std::string(150, '.') + " ERR " + std::string(150, '.'));
  if (end.when == When::Scan) dir.write("app.log", longLog(16 << 20));
  // Line settings of the shell's own, not all defaults, taken just before the run.
  // The run waits for the pipe of its output to be in place; logsift is a child of the pane's shell.
  std::string command = "export TERM=xterm-256color; while [ ! -e go ]; do sleep 0.05; done; "
                        "stty erase ^H -echoctl; stty -g > before.txt; " +
                        std::string(LOGSIFT_BINARY) + "; echo EXIT=$? > exit.txt; stty -g > after.txt";
  TmuxSession tmux(dir.path(), command);
  tmux.pipeOutput(dir.file("output.bin"));
  dir.write("go", "");
  ASSERT_TRUE(tmux.waitFor("Input Log Filename")) << tmux.screenText();
  int pid = tmux.logsiftPid();
  ASSERT_GT(pid, 0);

  if (end.when == When::Scan) {
    tmux.sendKeys({"app.log", "Enter"});
    // Hit blocks are reaching the extract file.
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (dir.read("app.out").size() < 2048 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    ASSERT_GE(dir.read("app.out").size(), 2048u) << tmux.screenText();
    ASSERT_TRUE(tmux.running());
  } else if (end.answer != nullptr) {
    tmux.sendKeys({"-l", end.answer});
    tmux.sendKeys({"Enter"});
  } else {
    tmux.sendKeys({"-l", "app"});  // the line editor has the cursor shown and its shape set
    ASSERT_TRUE(tmux.waitFor("? app"));
    ASSERT_TRUE(tmux.waitForFormat("#{cursor_flag}", "1"));
  }
  if (end.key != nullptr) tmux.sendKeys({end.key});
  if (end.signal != 0) ::kill(pid, end.signal);
  if (end.prompt) {
    ASSERT_TRUE(waitForKeyPrompt(tmux)) << tmux.screenText() << threadsOf(pid);
    tmux.sendKeys({"q"});
  }
  ASSERT_TRUE(tmux.waitForExit()) << tmux.screenText();
  ASSERT_TRUE(waitForFile(dir, "after.txt"));

  EXPECT_EQ(dir.read("exit.txt") == "EXIT=0\n", end.exitZero) << dir.read("exit.txt");
  EXPECT_EQ(dir.read("after.txt"), dir.read("before.txt"));
  EXPECT_EQ(tmux.format("#{cursor_flag}"), "1");
  // Every end writes the restore sequence as the program's last output (a
  // sanitizer's crash report may follow, with no control sequences): its
  // arrival in the pipe is the end of the run's output.
  ASSERT_TRUE(waitForOutputHolding(dir, std::string(terminalRestoreSequence())));
  std::string output = dir.read("output.bin");
  ASSERT_NE(output, "<absent>");
  EXPECT_NE(output.find("\x1b[?25l"), std::string::npos) << "the run hid the cursor at some time";
  EXPECT_EQ(lastOf(output, {"\x1b[?25h", "\x1b[?25l"}), "\x1b[?25h");
  std::string shape = lastShape(output);
  EXPECT_TRUE(shape.empty() || shape == "\x1b[0 q" || shape == "\x1b[ q") << "a cursor shape left set";
  EXPECT_FALSE(scrollRegionLeftSet(output));
}

INSTANTIATE_TEST_SUITE_P(Ends, TerminalSafety, ::testing::ValuesIn(kEnds),
                         [](const ::testing::TestParamInfo<End>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace logsift::testing
