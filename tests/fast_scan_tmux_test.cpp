// A break during the fast scan of the real binary on a real terminal.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/proc_status.h"
#include "support/run_binary.h"
#include "support/tmux_session.h"

namespace logsift::testing {
namespace {

TEST(FastScanEndToEnd, BreakOnTerminalLeavesWholeBlocks) {
  if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  ScratchDir dir;
  dir.write("logsift.ini", iniLines({"BLOCK"}));
  std::string log;
  for (int i = 0; log.size() < (16u << 20); ++i) log += "line " + std::to_string(i) + " BLOCK done\r\n";
  dir.write("LOG.DAT", log);
  TmuxSession tmux(dir.path(), LOGSIFT_BINARY);
  ASSERT_TRUE(tmux.waitFor("(Default is")) << tmux.screenText();
  tmux.sendKeys({"-l", "LOG.DAT"});
  tmux.sendKeys({"Enter"});
  // The event: the extract file's first records; then the break. (The
  // patience only bounds a run that never gets there.)
  auto start = std::chrono::steady_clock::now();
  auto written = [&] { return dir.exists("LOG.out") ? dir.read("LOG.out").size() : 0; };
  while (written() == 0 && std::chrono::steady_clock::now() - start < kPatience)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_GT(written(), 0u) << "the scan wrote nothing:\n" << tmux.screenText();
  int pid = tmux.logsiftPid();
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGINT);
  ASSERT_TRUE(waitForKeyPrompt(tmux)) << tmux.screenText() << threadsOf(pid);
  EXPECT_NE(tmux.screenText().find("*Break*"), std::string::npos);
  tmux.sendKeys({"x"});
  ASSERT_TRUE(tmux.waitForExit()) << tmux.screenText();
  std::string extract = dir.read("LOG.out");
  const size_t block = 5 + 220;  // the blocks of the keyword BLOCK
  EXPECT_GT(extract.size(), 0u);
  EXPECT_EQ(extract.size() % block, 0u);
  EXPECT_LT(extract.size() / block, log.size() / 20) << "the break came after the scan";
  for (size_t at = 0; at + block <= extract.size(); at += block * 997)
    EXPECT_EQ(extract.substr(at, 14), "< BLOCK >\r\n \r\n") << at;
}

}  // namespace
}  // namespace logsift::testing
