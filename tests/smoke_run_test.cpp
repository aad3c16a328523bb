/*
 * Runs the program without a keyword list: the failure shows on screen, yet the exit code is 0.
 */
#include <gtest/gtest.h>

#include "support/run_binary.h"

namespace logsift::testing {
namespace {

TEST(EndToEndSmoke, MissingKeywordListFailsAtLine4010) {
  ScratchDir dir;
  RunResult r = runLogsift(dir, "");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.stdoutBytes.substr(0, 38), "\r\nFile not found in line 4010 of modul");
}

}  // namespace
}  // namespace logsift::testing
