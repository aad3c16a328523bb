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
    expectBreakPromptThenExit();
  }
  void expectBreakPromptThenExit() {
    ASSERT_TRUE(tmux->waitFor(kPromptText)) << tmux->screenText();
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

// Ctrl+C or SIGTERM while the scan's writer thread waits on an output that
// takes nothing: the printer echo's spool (Ctrl+P) that nobody opens for
// reading, or whose reader does not read, and an extract whose reader does
// not read. The run ends as a break (with its key prompt after Ctrl+C),
// the screen shows the blocks, and the extract, a file, holds whole blocks.
TEST_F(TmuxWaits, ABreakWhileTheWriterThreadWaitsOnAStalledOutputEndsTheRun) {
  struct StalledOutput {
    const char* what;
    const char* fifo;        // made in the directory
    bool heldOpen;           // by a reader that never reads
    bool echo;               // printer echo switched on
    long call;               // what the writer thread waits in
    const char* descriptor;  // and on
    int signal;              // sent to end it; 0: Ctrl+C typed
  };
  const StalledOutput cases[] = {
      {"a spool nobody reads", "LPT1.PRN", false, true, SYS_openat, "", 0},
      {"a spool nobody reads, SIGTERM", "LPT1.PRN", false, true, SYS_openat, "", SIGTERM},
      {"a spool whose reader does not read", "LPT1.PRN", true, true, SYS_write, "/LPT1.PRN", 0},
      {"an extract whose reader does not read", "app.out", true, false, SYS_write, "/app.out", 0},
  };
  const std::string log = logWithHits(60000, 1);
  for (const StalledOutput& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"app.log", "app.out", "LPT1.PRN", "exit.txt"}) ::unlink(dir.file(name).c_str());
    ASSERT_EQ(::mkfifo(dir.file("app.log").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo(dir.file(c.fifo).c_str(), 0644), 0);
    int reader = c.heldOpen ? ::open(dir.file(c.fifo).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    int pid = start();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitUntilInCall(pid, pid, SYS_openat));
    if (c.echo) {
      // Echo on, then a pause, which the run takes after the echo: once it
      // is paused, echo is on.
      tmux->sendKeys({"C-p"});
      tmux->sendKeys({"C-s"});
      ASSERT_TRUE(waitUntilInCall(pid, pid, SYS_clock_nanosleep)) << "the run's thread is not in the pause";
      tmux->sendKeys({"x"});
    }
    int writer = ::open(dir.file("app.log").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, log.data(), log.size()), static_cast<ssize_t>(log.size()));
    ASSERT_TRUE(waitUntilInCall(pid, kAnyOtherThread, c.call, c.descriptor));
    if (c.signal != 0) {
      ::kill(pid, c.signal);
      ASSERT_TRUE(tmux->waitForExit()) << tmux->screenText();
      EXPECT_EQ(dir.read("exit.txt"), "EXIT=0\n");
      EXPECT_NE(tmux->screenText().find("*Break*"), std::string::npos) << tmux->screenText();
      EXPECT_EQ(tmux->screenText().find(kPromptText), std::string::npos) << "a prompt nobody asked for";
    } else {
      tmux->sendKeys({"C-c"});
      expectBreakPromptThenExit();
    }
    EXPECT_NE(tmux->screenText().find("< ERR >"), std::string::npos) << tmux->screenText();
    if (std::string(c.fifo) != "app.out") {
      EXPECT_GE(wholeBlocks(dir.read("app.out"), "ERR"), 1);
    }
    ::close(writer);
    if (reader >= 0) ::close(reader);
    tmux.reset();
  }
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
