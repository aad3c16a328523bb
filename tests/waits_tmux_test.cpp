// The break and pause keys at the program's own terminal while its thread
// sleeps in a call that the keys cannot reach by themselves: opening a log
// that is a FIFO nobody writes, reading one whose writer is silent. The
// keyboard watch wakes the thread: Ctrl+C ends the run as a break, Ctrl+S
// holds it until a key, and the run then reads on to its normal end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>

#include "support/blocked_call.h"
#include "support/proc_status.h"
#include "support/long_log.h"
#include "support/run_binary.h"
#include "support/tmux_session.h"

namespace logsift::testing {
namespace {

using namespace std::chrono_literals;

const std::string kPromptText = "Hit any key to return to system";

std::string commandLine() { return std::string(LOGSIFT_BINARY) + "; echo EXIT=$? > exit.txt"; }

class TmuxWaits : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmuxAvailable()) GTEST_SKIP() << "tmux not installed";
    dir.write("logsift.ini", iniLines({"ERR"}));
    ASSERT_EQ(::mkfifo(dir.file("app.log").c_str(), 0644), 0);
  }
  // The run, answered with the FIFO's name; its pid.
  int start() {
    tmux = std::make_unique<TmuxSession>(dir.path(), commandLine());
    EXPECT_TRUE(tmux->waitFor("Input Log Filename"));
    tmux->sendKeys({"app.log", "Enter"});
    return tmux->logsiftPid();
  }
  void expectBreakThenExit() {
    ASSERT_TRUE(tmux->waitFor(kPromptText)) << tmux->screenText();
    EXPECT_NE(tmux->screenText().find("Output Summary File:            app.sum"), std::string::npos);
    EXPECT_NE(tmux->screenText().find("*Break*"), std::string::npos);
    ASSERT_TRUE(waitForKeyPrompt(*tmux)) << tmux->screenText();
    tmux->sendKeys({"q"});
    ASSERT_TRUE(tmux->waitForExit());
    EXPECT_EQ(dir.read("exit.txt"), "EXIT=0\n");
    EXPECT_FALSE(dir.exists("app.sum"));
  }
  ScratchDir dir;
  std::unique_ptr<TmuxSession> tmux;
};

TEST_F(TmuxWaits, CtrlCWhileOpeningALogNobodyWritesIsABreak) {
  int pid = start();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(waitUntilInCall(pid, pid, SYS_openat));
  tmux->sendKeys({"C-c"});
  expectBreakThenExit();
}

TEST_F(TmuxWaits, CtrlCWhileReadingALogWhoseWriterIsSilentIsABreak) {
  int writer = ::open(dir.file("app.log").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(::write(writer, std::string(300, 'x').data(), 300), 300);
  int pid = start();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(waitUntilInCall(pid, pid, SYS_read, "/app.log"));
  tmux->sendKeys({"C-c"});
  expectBreakThenExit();
  ::close(writer);
}

// The pause is seen as the cursor the program shows while it holds the
// run; the rest of the log, written meanwhile, is read once a key has
// ended the pause.
TEST_F(TmuxWaits, CtrlSWhileReadingPausesAndTheRunReadsOnAfterAKey) {
  const std::string log = logWithHits(30000, 5);
  ScratchDir clean;
  clean.write("logsift.ini", iniLines({"ERR"}));
  clean.write("app.log", log);
  ASSERT_EQ(runLogsift(clean, "app.log\r").exitCode, 0);

  int writer = ::open(dir.file("app.log").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(::write(writer, log.data(), 300), 300);
  int pid = start();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(waitUntilInCall(pid, pid, SYS_read, "/app.log"));
  tmux->sendKeys({"C-s"});
  ASSERT_TRUE(waitForPause(*tmux)) << "the run is not paused:\n" << tmux->screenText();
  ASSERT_EQ(::write(writer, log.data() + 300, log.size() - 300), static_cast<ssize_t>(log.size() - 300));
  ::close(writer);
  EXPECT_TRUE(tmux->running());
  tmux->sendKeys({"x"});
  ASSERT_TRUE(tmux->waitForExit()) << tmux->screenText();
  EXPECT_EQ(dir.read("exit.txt"), "EXIT=0\n");
  EXPECT_EQ(dir.read("app.sum"), clean.read("app.sum"));
  EXPECT_TRUE(dir.read("app.out") == clean.read("app.out")) << "the extracts differ";
}

// The terminal closed while the run waits: the hang-up ends the wait, and
// the program ends instead of staying behind without a terminal.
TEST_F(TmuxWaits, ClosingTheTerminalWhileTheRunWaitsEndsTheProgram) {
  int pid = start();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(waitUntilInCall(pid, pid, SYS_openat));
  tmux->close();
  // Ended, and at most waiting to be reaped by whoever inherits it.
  auto ended = [pid] {
    char state = threadState(pid, pid);
    return state == 'Z' || state == '?';
  };
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!ended() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(ended()) << "the program is still there";
  EXPECT_FALSE(dir.exists("app.sum"));
}

}  // namespace
}  // namespace logsift::testing
