// The real binary, which always scans the fast way, against the
// statement-by-statement scan run in process, and a break during a scan
// on a real terminal.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "rig/whole_run.h"
#include "support/run_binary.h"
#include "support/tmux_session.h"

namespace logsift::testing {
namespace {

// Many hit blocks in pieces of every kind: CR LF, tabs, bytes over 0x7F,
// lower case, keywords with spaces and at the very end.
std::string mixedLog(size_t length) {
  std::string log;
  for (int i = 0; log.size() < length; ++i) {
    log += "line " + std::to_string(i) + " Disk full\tcheck \xe9t\xe9 ";
    if (i % 7 == 0) log += "SPACE  OUT ";
    log += i % 3 == 0 ? "disk\r\n" : "ok\r\n";
  }
  log.resize(length);
  return log + " DISK";
}

TEST(FastScanEndToEnd, BinaryMatchesReference) {
  std::string ini = iniLines({"DISK", "\"SPACE  OUT\"", "disk"});
  std::string log = mixedLog((1 << 20) + 5000);  // over one piece of the binary's scan
  ScanOptions reference;
  reference.reference = true;
  RunFiles want = runOnLog(ini, "LOG.DAT", log, reference);

  ScratchDir dir;
  dir.write("logsift.ini", ini);
  dir.write("LOG.DAT", log);
  RunResult got = runLogsift(dir, "LOG.DAT\r");
  EXPECT_EQ(got.exitCode, 0);
  // The dialogue shows today's date; from the cleared screen on the runs agree.
  const std::string from = "Input Log File to be processed:";
  size_t a = want.stdoutBytes.find(from);
  size_t b = got.stdoutBytes.find(from);
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  EXPECT_TRUE(want.stdoutBytes.substr(a) == got.stdoutBytes.substr(b)) << "standard output differs";
  EXPECT_TRUE(want.extract == dir.read("LOG.out")) << "extract file differs";
  EXPECT_EQ(want.summary, dir.read("LOG.sum"));
}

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
  while (written() == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_GT(written(), 0u) << "the scan wrote nothing:\n" << tmux.screenText();
  std::string pid = shellOutput("pgrep -P " + std::to_string(tmux.panePid()) + " -x logsift");
  ASSERT_FALSE(pid.empty());
  ::kill(std::stoi(pid), SIGINT);
  ASSERT_TRUE(tmux.waitFor("Hit any key to return to system")) << tmux.screenText();
  EXPECT_NE(tmux.screenText().find("*Break*"), std::string::npos);
  tmux.sendKeys({"x"});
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
