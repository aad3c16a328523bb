// The ends of a run on a real terminal under tmux: the key prompt, Ctrl+C
// as the break key during the scan and in the answer, the pause, the end
// by SIGTERM, and the terminal modes put back at every end, a crash too.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/long_log.h"
#include "support/run_binary.h"
#include "support/tmux_session.h"

namespace logsift::testing {
namespace {

using namespace std::chrono_literals;

const std::string kPromptText = "Hit any key to return to system";

// logsift, then its exit code and the terminal's modes as it left them.
std::string commandLine(const std::string& redirect = "") {
  return std::string(LOGSIFT_BINARY) + redirect + "; echo EXIT=$? > exit.txt; stty -a > stty.txt";
}

// User and system CPU time of a process, in clock ticks.
long cpuTicks(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

long ticksOver(int pid, std::chrono::milliseconds span) {
  long before = cpuTicks(pid);
  std::this_thread::sleep_for(span);
  return cpuTicks(pid) - before;
}

bool waitForSize(const std::string& path, off_t size) {
  auto deadline = std::chrono::steady_clock::now() + 30s;
  struct stat st{};
  while (std::chrono::steady_clock::now() < deadline) {
    if (::stat(path.c_str(), &st) == 0 && st.st_size >= size) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

bool waitForFile(const ScratchDir& dir, const std::string& name) {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (dir.exists(name) && !dir.read(name).empty()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// Keys typed in the short wait after the prompt appears are discarded too.
void answerPrompt(TmuxSession& tmux, const std::string& key) {
  std::this_thread::sleep_for(700ms);
  EXPECT_TRUE(tmux.running());  // waits for a key
  tmux.sendKeys({key});
}

// The terminal is back in its cooked state with echo.
void expectCookedTerminal(const ScratchDir& dir) {
  ASSERT_TRUE(waitForFile(dir, "stty.txt"));
  std::string modes = " " + dir.read("stty.txt") + " ";
  for (char& c : modes)
    if (c == '\n') c = ' ';
  for (const char* mode : {" icanon", " echo ", " isig", " icrnl", " ixon"})
    EXPECT_NE(modes.find(mode), std::string::npos) << mode << " in" << modes;
  for (const char* mode : {"-icanon", "-echo ", "-isig"}) EXPECT_EQ(modes.find(mode), std::string::npos) << mode;
}

void expectExitZero(const ScratchDir& dir) {
  ASSERT_TRUE(waitForFile(dir, "exit.txt"));
  EXPECT_EQ(dir.read("exit.txt"), "EXIT=0\n");
}

int rowOf(const std::vector<std::string>& rows, const std::string& text) {
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i] == text) return static_cast<int>(i);
  return -1;
}

class TmuxEnds : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmuxAvailable()) GTEST_SKIP() << "tmux not installed";
  }
  // A run scanning a log far longer than any test lets it get through.
  std::unique_ptr<TmuxSession> startScan() {
    dir.write("logsift.ini", iniLines({kLongLogKeyword}));
    dir.write("app.log", longLog(16 << 20));
    auto tmux = std::make_unique<TmuxSession>(dir.path(), commandLine());
    EXPECT_TRUE(tmux->waitFor("Input Log Filename"));
    tmux->sendKeys({"app.log", "Enter"});
    EXPECT_TRUE(waitForSize(dir.file("app.out"), 2048));
    return tmux;
  }
  ScratchDir dir;
};

TEST_F(TmuxEnds, FailurePromptDiscardsTypeAheadAndTakesOneKeyUnechoed) {
  TmuxSession tmux(dir.path(), commandLine());
  ASSERT_TRUE(tmux.waitFor(kPromptText));
  std::vector<std::string> rows = tmux.screen();
  int prompt = rowOf(rows, kPromptText);
  ASSERT_GT(prompt, 1);
  // The message ends with its line end and the prompt begins with one.
  EXPECT_EQ(rows[prompt - 2].rfind("File not found in line 4010 of module LOGSIFT  at address ", 0), 0u)
      << tmux.screenText();
  EXPECT_EQ(rows[prompt - 1], "");
  answerPrompt(tmux, "q");
  ASSERT_TRUE(tmux.waitForExit());
  expectExitZero(dir);
  expectCookedTerminal(dir);
  // The key is not echoed, neither after the prompt nor by the terminal after the end.
  rows = tmux.screen();
  EXPECT_EQ(tmux.screenText().find(kPromptText + "q"), std::string::npos) << tmux.screenText();
  EXPECT_EQ(rowOf(rows, "q"), -1) << tmux.screenText();
}

TEST_F(TmuxEnds, NoPromptWhenStandardInputIsRedirected) {
  TmuxSession tmux(dir.path(), commandLine(" < /dev/null"));
  ASSERT_TRUE(tmux.waitFor("File not found in line 4010"));
  ASSERT_TRUE(tmux.waitForExit(5s));
  expectExitZero(dir);
  EXPECT_EQ(tmux.screenText().find(kPromptText), std::string::npos);
}

TEST_F(TmuxEnds, NoPromptWhenStandardOutputIsRedirected) {
  TmuxSession tmux(dir.path(), commandLine(" > out.txt"));
  ASSERT_TRUE(tmux.waitForExit(5s));
  expectExitZero(dir);
  expectCookedTerminal(dir);
  std::string out = dir.read("out.txt");
  EXPECT_EQ(out.rfind("\r\nFile not found in line 4010 of module LOGSIFT  at address ", 0), 0u) << out;
  EXPECT_TRUE(out.ends_with("\r\n")) << out;
  EXPECT_EQ(out.find("Hit any key"), std::string::npos);
}

TEST_F(TmuxEnds, FailureMessageAfterACompletedLineLeavesOneEmptyRow) {
  dir.write("logsift.ini", iniLines({"ERR"}));
  dir.write("short.log", std::string(150, 'x'));
  TmuxSession tmux(dir.path(), commandLine());
  ASSERT_TRUE(tmux.waitFor("Input Log Filename"));
  tmux.sendKeys({"short.log", "Enter"});
  ASSERT_TRUE(tmux.waitFor(kPromptText));
  std::vector<std::string> rows = tmux.screen();
  int names = rowOf(rows, "Output Summary File:            short.sum");
  ASSERT_GE(names, 0) << tmux.screenText();
  ASSERT_LT(names + 3, static_cast<int>(rows.size()));
  EXPECT_EQ(rows[names + 1], "");  // the line of one space
  EXPECT_EQ(rows[names + 2], "");  // the message's own line end
  EXPECT_EQ(rows[names + 3].rfind("Input past end of file in line 120 of module LOGSIFT  at address ", 0), 0u)
      << tmux.screenText();
  answerPrompt(tmux, "q");
  ASSERT_TRUE(tmux.waitForExit());
  expectExitZero(dir);
}

TEST_F(TmuxEnds, CtrlCDuringTheScanBreaksAtTheCursorAndKeepsWholeBlocks) {
  auto tmux = startScan();
  tmux->sendKeys({"-l", "abc"});  // typed ahead: discarded by the break
  tmux->sendKeys({"C-c"});
  ASSERT_TRUE(tmux->waitFor(kPromptText));
  std::vector<std::string> rows = tmux->screen();
  int at = rowOf(rows, "*Break*");
  ASSERT_GE(at, 2) << tmux->screenText();
  EXPECT_EQ(rows[at + 1], kPromptText);
  // Right after the last block's closing line of one space: no line end before it.
  EXPECT_EQ(rows[at - 1], "");
  EXPECT_TRUE(rows[at - 2].ends_with("<<<")) << rows[at - 2];
  answerPrompt(*tmux, "x");
  ASSERT_TRUE(tmux->waitForExit());
  expectExitZero(dir);
  expectCookedTerminal(dir);
  EXPECT_GT(wholeBlocks(dir.read("app.out"), kLongLogKeyword), 8);
  EXPECT_FALSE(dir.exists("app.sum"));
}

TEST_F(TmuxEnds, CtrlSPausesAnyKeyResumesCtrlCWhilePausedOnlyResumes) {
  auto tmux = startScan();
  int pid = tmux->logsiftPid();
  ASSERT_GT(pid, 0);
  auto expectPaused = [&](bool paused, const char* when) {
    std::this_thread::sleep_for(200ms);
    long ticks = ticksOver(pid, 1000ms);
    if (paused) {
      EXPECT_LE(ticks, 10) << when;
    } else {
      EXPECT_GE(ticks, 25) << when;
    }
  };
  tmux->sendKeys({"C-s"});
  expectPaused(true, "after Ctrl+S");
  tmux->sendKeys({"x"});
  expectPaused(false, "after a key");
  tmux->sendKeys({"C-s"});
  expectPaused(true, "after Ctrl+S again");
  tmux->sendKeys({"C-c"});
  expectPaused(false, "after Ctrl+C while paused");
  EXPECT_EQ(tmux->screenText().find("*Break*"), std::string::npos);
  EXPECT_TRUE(tmux->running());
  tmux->sendKeys({"C-c"});
  ASSERT_TRUE(tmux->waitFor(kPromptText));
  EXPECT_NE(tmux->screenText().find("*Break*"), std::string::npos);
  answerPrompt(*tmux, "Enter");
  ASSERT_TRUE(tmux->waitForExit());
  expectExitZero(dir);
  EXPECT_GT(wholeBlocks(dir.read("app.out"), kLongLogKeyword), 8);
}

TEST_F(TmuxEnds, CtrlPSwitchesPrinterEchoIntoTheSpoolFileOnAndOff) {
  auto tmux = startScan();
  const std::string spool = dir.file("LPT1.PRN");
  EXPECT_FALSE(dir.exists("LPT1.PRN"));
  tmux->sendKeys({"C-p"});
  ASSERT_TRUE(waitForSize(spool, 4096));
  tmux->sendKeys({"C-p"});
  std::this_thread::sleep_for(300ms);
  std::string echoed = dir.read("LPT1.PRN");
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(dir.read("LPT1.PRN").size(), echoed.size());  // off again while the scan goes on
  EXPECT_TRUE(tmux->running());
  EXPECT_GT(blockHeads(echoed, kLongLogKeyword), 2);
  tmux->sendKeys({"C-c"});
  ASSERT_TRUE(tmux->waitFor(kPromptText));
  answerPrompt(*tmux, "q");
  ASSERT_TRUE(tmux->waitForExit());
}

TEST_F(TmuxEnds, CtrlCWhileTypingTheAnswerIsABreak) {
  dir.write("logsift.ini", iniLines({"ERR"}));
  TmuxSession tmux(dir.path(), commandLine());
  ASSERT_TRUE(tmux.waitFor("Input Log Filename"));
  tmux.sendKeys({"-l", "app"});
  tmux.sendKeys({"C-c"});
  ASSERT_TRUE(tmux.waitFor(kPromptText));
  EXPECT_NE(tmux.screenText().find("*Break*"), std::string::npos);
  answerPrompt(tmux, "q");
  ASSERT_TRUE(tmux.waitForExit());
  expectExitZero(dir);
  expectCookedTerminal(dir);
}

TEST_F(TmuxEnds, SigtermDuringTheScanEndsAtOnceWithWholeBlocksAndTheTerminalBack) {
  auto tmux = startScan();
  int pid = tmux->logsiftPid();
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGTERM);
  ASSERT_TRUE(tmux->waitForExit());  // no key prompt: nobody asked for the end at the keyboard
  expectExitZero(dir);
  expectCookedTerminal(dir);
  EXPECT_NE(tmux->screenText().find("*Break*"), std::string::npos);
  EXPECT_EQ(tmux->screenText().find(kPromptText), std::string::npos);
  EXPECT_GT(wholeBlocks(dir.read("app.out"), kLongLogKeyword), 8);
}

TEST_F(TmuxEnds, CrashSignalPutsTheTerminalBackBeforeTheProcessDies) {
  for (int sig : {SIGSEGV, SIGABRT}) {
    SCOPED_TRACE(sig);
    ScratchDir run;
    run.write("logsift.ini", iniLines({"ERR"}));
    TmuxSession tmux(run.path(), commandLine());
    ASSERT_TRUE(tmux.waitFor("Input Log Filename"));
    int pid = tmux.logsiftPid();
    ASSERT_GT(pid, 0);
    ::kill(pid, sig);
    ASSERT_TRUE(tmux.waitForExit());
    ASSERT_TRUE(waitForFile(run, "exit.txt"));
    EXPECT_NE(run.read("exit.txt"), "EXIT=0\n");
    expectCookedTerminal(run);
  }
}

}  // namespace
}  // namespace logsift::testing
