/*
 * Builds log text and the expected wording of failure reports, and checks runs of the binary with
 * gtest expectations, which record a mismatch and let the test go on.
 */
#include "support/run_expectations.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "support/scan_model.h"

namespace logsift::testing {

std::string filler(int lines, int seed) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    char line[96];
    // The text depends on the arguments alone: with seed 0, the line for i = 1 has second 01,
    // web02 and 0.013s.
    std::snprintf(line, sizeof line, "2026-12-23 08:15:%02d web0%d nginx[2211]: GET /health 200 0.0%02ds\r\n",
                  (seed + i) % 60, (seed + i) % 4 + 1, (seed * 7 + i * 13) % 100);
    text += line;
  }
  return text;
}

std::string failureText(std::string_view message, int line) {
  return "\r\n" + std::string(message) + " in line " + std::to_string(line) + " of module LOGSIFT  at address ";
}

std::string expectFailureAfter(const std::string& out, const std::string& before, std::string_view message,
                               int line) {
  std::string head = before + failureText(message, line);
  EXPECT_EQ(out.substr(0, head.size()), head);
  // substr throws when it starts past the end, so output shorter than the head becomes an empty
  // rest, which fails the pattern instead.
  std::string rest = out.size() > head.size() ? out.substr(head.size()) : "";
  EXPECT_TRUE(std::regex_match(rest, std::regex("[0-9A-F]{4}:[0-9A-F]{4}\r\n"))) << "after the message: " << rest;
  return rest.substr(0, 9);
}

DatedRun runDated(const ScratchDir& dir, std::string_view input, std::string* notes) {
  DatedRun run;
  run.defaultName = todaysDefaultName();
  if (notes != nullptr) {
    NotedRun noted = runLogsiftNoted(dir, input);
    run.result = noted.result;
    *notes = noted.notes;
  } else {
    run.result = runLogsift(dir, input);
  }
  // Asked before and after the run; a midnight in between makes the names differ.
  run.stable = todaysDefaultName() == run.defaultName;
  EXPECT_EQ(run.result.exitCode, 0);
  return run;
}

}  // namespace logsift::testing
