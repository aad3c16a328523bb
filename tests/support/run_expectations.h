// Shared expectations for runs of the real binary: a filler log, the
// failure report, and runs that know which default name they were offered.
#pragma once
#include <string>
#include <string_view>

#include "support/run_binary.h"

namespace logsift::testing {

// Realistic log lines that hold no keyword of the tests and no two spaces in a row.
std::string filler(int lines, int seed = 0);

// The text of a failure report, up to the code address.
std::string failureText(std::string_view message, int line);

// Checks that `out` is `before` followed by exactly one failure report;
// returns its code address.
std::string expectFailureAfter(const std::string& out, const std::string& before, std::string_view message,
                               int line);

// A run; `stable` is false when the date changed during it, so that the
// default name on the screen may be either day's.
struct DatedRun {
  RunResult result;
  std::string defaultName;
  bool stable = false;
};

// With `notes`, standard error is caught there.
DatedRun runDated(const ScratchDir& dir, std::string_view input, std::string* notes = nullptr);

#define SKIP_IF_DATE_CHANGED(run) \
  if (!(run).stable) GTEST_SKIP() << "the date changed during the run"

}  // namespace logsift::testing
