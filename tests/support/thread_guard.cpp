/*
 * Keeps a process-wide switch that, once set, turns each report of threaded work into a failure of
 * the gtest test then running.
 */
#include "support/thread_guard.h"

#include <gtest/gtest.h>

#include <atomic>

namespace logsift::testing {

namespace {

std::atomic<bool> g_refused{false};
// The test last told of it: a test that starts many threads fails once.
std::atomic<const ::testing::TestInfo*> g_reported{nullptr};

}  // namespace

void refuseThreadedWork() { g_refused.store(true); }

void noteThreadedWork(const char* what) {
  if (!g_refused.load()) return;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // The exchange compares and records in one step, so when several threads report together only
  // the first adds the failure. Outside a test there is nothing to fail.
  if (test == nullptr || g_reported.exchange(test) == test) return;
  ADD_FAILURE() << test->test_suite_name() << "." << test->name() << " " << what
                << ", but its file is built as a unit test, which ThreadSanitizer never runs: name the file "
                   "<topic>_run_test.cpp (whole runs), <topic>_tmux_test.cpp (the binary at a terminal) or "
                   "<unit>_threads_test.cpp (a unit whose code runs on several threads)";
}

}  // namespace logsift::testing
