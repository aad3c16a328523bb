// The crash guard hands a crash signal on to the course it had before,
// also when runs in the same process installed the guard more than once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "platform/run_signals.h"

namespace logsift {
namespace {

constexpr int kReachedPrevious = 42;

void previousHandler(int) { ::_exit(kReachedPrevious); }

TEST(CrashGuard, ACrashReachesThePreviousHandlerAfterAnyNumberOfInstalls) {
  for (int installs : {1, 2, 3}) {
    for (int sig : {SIGABRT, SIGSEGV}) {
      pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::alarm(5);  // a guard that re-raises for ever ends by the alarm
        std::signal(sig, previousHandler);
        for (int i = 0; i < installs; ++i) installCrashGuard();
        ::raise(sig);
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kReachedPrevious)
          << installs << " installs, signal " << sig << ", status " << status;
    }
  }
}

}  // namespace
}  // namespace logsift
