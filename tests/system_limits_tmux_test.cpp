// The real binary at a terminal under the system's limits. Under a limit
// of threads the keyboard watch cannot have its thread: the run's thread
// reads the keys itself, the line editor, Ctrl+C and the key prompt work
// as ever, Ctrl+Z stays a character, and the terminal is put back at the
// end. Under a limit of address space the run at the terminal ends as the
// clean run does.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/long_log.h"
#include "support/proc_status.h"
#include "support/run_binary.h"
#include "support/tmux_session.h"

namespace logsift::testing {
namespace {

// As root the run is made as a user of its own, running `program` (a copy
// of the binary that user may reach).
std::string limitedCommand(const std::string& program) {
  std::string user = std::to_string(userOfItsOwn());
  std::string asOwnUser =
      ::geteuid() == 0 ? "setpriv --reuid=" + user + " --regid=" + user + " --clear-groups " : "";
  // The leak checker's own thread could not be had either.
  return "stty -g > before.txt; ASAN_OPTIONS=detect_leaks=0 prlimit --nproc=1 -- " + asOwnUser +
         program + "; echo EXIT=$? > exit.txt; stty -g > after.txt";
}

struct Typed {
  const char* what;
  std::vector<std::vector<std::string>> keys;  // each a send-keys call
  const char* shown;                            // on the screen before the key prompt
};

TEST(ThreadLimitAtTheTerminal, TheRunsThreadReadsTheKeysWhenTheWatchHasNoThread) {
  if (!tmuxAvailable()) GTEST_SKIP() << "tmux not installed";
  const Typed cases[] = {
      {"an edited answer", {{"-l", "app.lox"}, {"BSpace"}, {"g"}, {"Left"}, {"Right"}, {"Enter"}},
       "Input past end of file in line 120 of module LOGSIFT"},
      {"Ctrl+Z as a character", {{"C-z"}, {"Enter"}}, "Illegal function call in line 20 of module LOGSIFT"},
      {"Ctrl+C in the answer", {{"-l", "app"}, {"C-c"}}, "*Break*"},
  };
  for (const Typed& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    ::chmod(dir.path().c_str(), 0777);
    dir.write("logsift.ini", iniLines({"ERR"}));
    dir.write("app.log", std::string(150, 'x'));  // too short: found only under the edited name
    TmuxSession tmux(dir.path(), limitedCommand(copyForAnyUser(dir, LOGSIFT_BINARY)));
    ASSERT_TRUE(tmux.waitFor("Input Log Filename")) << tmux.screenText();
    int pid = tmux.logsiftPid();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(statusNumber(pid, "Threads:"), 1) << "the limit let the watch have its thread";
    for (const auto& keys : c.keys) tmux.sendKeys(keys);
    ASSERT_TRUE(tmux.waitFor("Hit any key to return to system")) << tmux.screenText();
    EXPECT_NE(tmux.screenText().find(c.shown), std::string::npos) << tmux.screenText();
    ASSERT_TRUE(waitForKeyPrompt(tmux)) << tmux.screenText();
    tmux.sendKeys({"q"});
    ASSERT_TRUE(tmux.waitForExit()) << tmux.screenText();
    EXPECT_EQ(dir.read("exit.txt"), "EXIT=0\n");
    EXPECT_EQ(dir.read("after.txt"), dir.read("before.txt"));
  }
}

// The sanitizers' own memory cannot live under an address-space limit: the
// binary is the one built without them that LOGSIFT_PLAIN_BINARY names
// (the test command builds it).
TEST(AddressSpaceLimitAtTheTerminal, ARunEndsAsTheCleanRunDoes) {
  if (!tmuxAvailable()) GTEST_SKIP() << "tmux not installed";
  const char* plain = std::getenv("LOGSIFT_PLAIN_BINARY");
  if (plain == nullptr || ::access(plain, X_OK) != 0)
    GTEST_SKIP() << "LOGSIFT_PLAIN_BINARY names no binary built without the sanitizers";
  const std::string log = logWithHits(2 << 20, 50);
  ScratchDir clean;
  clean.write("logsift.ini", iniLines({"ERR"}));
  clean.write("app.log", log);
  ASSERT_EQ(runLogsift(clean, "app.log\r").exitCode, 0);
  for (const char* kilobytes : {"300000", "24576"}) {
    SCOPED_TRACE(std::string("ulimit -v ") + kilobytes);
    ScratchDir dir;
    dir.write("logsift.ini", iniLines({"ERR"}));
    dir.write("app.log", log);
    TmuxSession tmux(dir.path(), std::string("stty -g > before.txt; ulimit -v ") + kilobytes + "; " + plain +
                                     "; echo EXIT=$? > exit.txt; stty -g > after.txt");
    ASSERT_TRUE(tmux.waitFor("Input Log Filename")) << tmux.screenText();
    tmux.sendKeys({"app.log", "Enter"});
    ASSERT_TRUE(waitForFile(dir, "after.txt")) << tmux.screenText();
    EXPECT_EQ(dir.read("exit.txt"), "EXIT=0\n");
    EXPECT_EQ(dir.read("after.txt"), dir.read("before.txt"));
    EXPECT_EQ(dir.read("app.sum"), clean.read("app.sum")) << tmux.screenText();
    EXPECT_TRUE(dir.read("app.out") == clean.read("app.out")) << "the extracts differ";
  }
}

}  // namespace
}  // namespace logsift::testing
