// The real binary reading a keyword list that never ends (linked to
// /dev/zero, whose zero bytes the item rules drop): the reading takes
// the run's requests, so a signal ends the run as a break, exit code 0,
// where it would otherwise read for ever.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "support/proc_status.h"
#include "support/run_binary.h"

namespace logsift::testing {
namespace {

// Waits until the process's reads have delivered `bytes`: it is reading
// the list, well past anything a start-up reads.
bool readsPast(int pid, long bytes) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    long read = ioNumber(pid, "rchar:");
    if (read < 0) return false;  // gone
    if (read > bytes) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

TEST(EndlessSources, AKeywordListThatNeverEndsIsEndedByASignalAsABreak) {
  for (int signal : {SIGTERM, SIGINT}) {
    ScratchDir dir;
    std::filesystem::create_symlink("/dev/zero", dir.file("logsift.ini"));
    int pid = startLogsift(dir, "app.log\r");
    ASSERT_TRUE(readsPast(pid, 1 << 20)) << strsignal(signal);
    ::kill(pid, signal);
    EXPECT_EQ(exitCodeWithin(pid, std::chrono::seconds(60)), 0) << strsignal(signal);
    EXPECT_EQ(dir.read(".stdout"), "*Break*") << strsignal(signal);
  }
}

}  // namespace
}  // namespace logsift::testing
