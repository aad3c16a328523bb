// The run stopped by job control while it waits (on a log that is a FIFO
// nobody writes yet), under an interactive shell on a real terminal: the
// shell gets the terminal as at every end of a run (its own line
// settings, the cursor shown, no scroll region), and after `fg` the run
// takes it back and ends normally with the clean run's files. The stop
// comes as `kill -TSTP`, or as Ctrl+Z where the terminal is not the
// program's keyboard (standard input redirected).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>

#include "support/blocked_call.h"
#include "support/long_log.h"
#include "support/run_binary.h"
#include "support/tmux_session.h"

namespace logsift::testing {
namespace {

using namespace std::chrono_literals;

struct Stop {
  const char* what;
  bool inputRedirected;  // the answer comes from a file; the terminal stays cooked
  bool byKey;            // Ctrl+Z at the terminal, else kill -TSTP
};

TEST(JobControl, AStoppedRunHandsTheTerminalBackAndAfterFgEndsAsACleanRun) {
  if (!tmuxAvailable()) GTEST_SKIP() << "tmux not installed";
  const std::string log = logWithHits(20000, 7);
  ScratchDir clean;
  clean.write("logsift.ini", iniLines({"ERR"}));
  clean.write("app.log", log);
  ASSERT_EQ(runLogsift(clean, "app.log\r").exitCode, 0);

  const Stop stops[] = {
      {"kill -TSTP at the program's own keyboard", false, false},
      {"Ctrl+Z with standard input redirected", true, true},
  };
  for (const Stop& stop : stops) {
    SCOPED_TRACE(stop.what);
    ScratchDir dir;
    dir.write("logsift.ini", iniLines({"ERR"}));
    dir.write("answer.txt", "app.log\r");
    ASSERT_EQ(::mkfifo(dir.file("app.log").c_str(), 0644), 0);
    TmuxSession tmux(dir.path(), "PS1='shell> ' bash --norc --noprofile -i");
    ASSERT_TRUE(tmux.waitFor("shell>"));
    tmux.sendKeys({"-l", "stty -g > before.txt"});
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(waitForFile(dir, "before.txt"));
    // Alone on its command line: the shell would go on with the rest of a
    // list once the run stops.
    tmux.sendKeys({"-l", std::string(LOGSIFT_BINARY) + (stop.inputRedirected ? " < answer.txt" : "")});
    tmux.sendKeys({"Enter"});
    if (!stop.inputRedirected) {
      ASSERT_TRUE(tmux.waitFor("Input Log Filename"));
      tmux.sendKeys({"app.log", "Enter"});
    }
    ASSERT_TRUE(tmux.waitFor("Output Summary File:            app.sum")) << tmux.screenText();
    int pid = tmux.logsiftPid();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitUntilInCall(pid, pid, SYS_openat)) << tmux.screenText();
    ASSERT_TRUE(tmux.waitForFormat("#{scroll_region_lower}", "23")) << "the display's scroll region";

    if (stop.byKey) {
      tmux.sendKeys({"C-z"});
    } else {
      ::kill(pid, SIGTSTP);
    }
    ASSERT_TRUE(tmux.waitFor("Stopped")) << tmux.screenText();
    EXPECT_EQ(tmux.format("#{cursor_flag}"), "1");
    EXPECT_EQ(tmux.format("#{scroll_region_upper} #{scroll_region_lower}"), "0 24");
    tmux.sendKeys({"-l", "stty -g > stopped.txt"});
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(waitForFile(dir, "stopped.txt"));
    EXPECT_EQ(dir.read("stopped.txt"), dir.read("before.txt"));

    tmux.sendKeys({"-l", "fg"});
    tmux.sendKeys({"Enter"});
    // Taken back: the scroll region is the display's again, and the run waits on.
    ASSERT_TRUE(tmux.waitForFormat("#{scroll_region_lower}", "23")) << tmux.screenText();
    ASSERT_TRUE(waitUntilInCall(pid, pid, SYS_openat));
    int writer = ::open(dir.file("app.log").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, log.data(), log.size()), static_cast<ssize_t>(log.size()));
    ::close(writer);
    ASSERT_TRUE(tmux.waitForExit()) << tmux.screenText();
    tmux.sendKeys({"-l", "echo EXIT=$? > exit.txt"});
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(waitForFile(dir, "exit.txt")) << tmux.screenText();
    EXPECT_EQ(dir.read("exit.txt"), "EXIT=0\n");
    EXPECT_EQ(dir.read("app.sum"), clean.read("app.sum"));
    EXPECT_TRUE(dir.read("app.out") == clean.read("app.out")) << "the extracts differ";
  }
}

}  // namespace
}  // namespace logsift::testing
