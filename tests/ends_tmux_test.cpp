// The ends of a run on a real terminal under tmux: the key prompt, Ctrl+C
// as the break key during the scan and in the answer, the pause, the end
// by SIGTERM, and the terminal modes put back at every end, a crash too.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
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

bool waitForSize(const std::string& path, off_t size) {
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  struct stat st{};
  while (std::chrono::steady_clock::now() < deadline) {
    if (::stat(path.c_str(), &st) == 0 && st.st_size >= size) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// Keys typed in the short wait after the prompt appears are discarded too:
// the key goes once the program waits for it.
void answerPrompt(TmuxSession& tmux, const std::string& key) {
  ASSERT_TRUE(waitForKeyPrompt(tmux)) << tmux.screenText();
  tmux.sendKeys({key});
}

off_t sizeOf(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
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
  ASSERT_TRUE(tmux.waitForExit());
  expectExitZero(dir);
  EXPECT_EQ(tmux.screenText().find(kPromptText), std::string::npos);
}

TEST_F(TmuxEnds, NoPromptWhenStandardOutputIsRedirected) {
  TmuxSession tmux(dir.path(), commandLine(" > out.txt"));
  ASSERT_TRUE(tmux.waitForExit());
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

// The pause is the cursor the program shows while it holds the run; the
// run going on is the cursor hidden again and the extract growing.
TEST_F(TmuxEnds, CtrlSPausesAnyKeyResumesCtrlCWhilePausedOnlyResumes) {
  auto tmux = startScan();
  const std::string extract = dir.file("app.out");
  auto expectPaused = [&](const char* when) { EXPECT_TRUE(waitForPause(*tmux)) << when; };
  auto expectGoingOn = [&](const char* when) {
    EXPECT_TRUE(waitForResume(*tmux)) << when;
    EXPECT_TRUE(waitForSize(extract, sizeOf(extract) + 4096)) << when;
  };
  tmux->sendKeys({"C-s"});
  expectPaused("after Ctrl+S");
  tmux->sendKeys({"x"});
  expectGoingOn("after a key");
  tmux->sendKeys({"C-s"});
  expectPaused("after Ctrl+S again");
  tmux->sendKeys({"C-c"});
  expectGoingOn("after Ctrl+C while paused");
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

// Echo is switched off, and the run paused so that the spool's size can be
// taken once the request is in; once the run has gone on by some blocks,
// the spool holds not a byte more.
TEST_F(TmuxEnds, CtrlPSwitchesPrinterEchoIntoTheSpoolFileOnAndOff) {
  auto tmux = startScan();
  const std::string spool = dir.file("LPT1.PRN");
  EXPECT_FALSE(dir.exists("LPT1.PRN"));
  tmux->sendKeys({"C-p"});
  ASSERT_TRUE(waitForSize(spool, 4096));
  tmux->sendKeys({"C-p"});
  tmux->sendKeys({"C-s"});
  ASSERT_TRUE(waitForPause(*tmux));
  std::string echoed = dir.read("LPT1.PRN");
  const std::string extract = dir.file("app.out");
  tmux->sendKeys({"x"});
  ASSERT_TRUE(waitForSize(extract, sizeOf(extract) + 8192));
  EXPECT_EQ(dir.read("LPT1.PRN").size(), echoed.size());  // off while the scan goes on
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
