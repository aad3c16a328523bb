// A log of any size is streamed: the program's peak memory is the same for
// a log of 24 MB and for one of 40 MB, with hits throughout, so that
// neither the log, nor the extract, nor the screen text is held.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "support/proc_status.h"
#include "support/run_binary.h"

namespace logsift::testing {
namespace {

std::string generatedLog(size_t bytes) {
  std::string log;
  log.reserve(bytes + 128);
  for (int i = 0; log.size() < bytes; ++i) {
    char line[128];
    if (i % 5 == 0) {
      std::snprintf(line, sizeof line, "2026-12-23 08:16:%02d db01 postgres[88]: ERROR could not extend file %d\r\n",
                    i % 60, i);
    } else {
      std::snprintf(line, sizeof line, "2026-12-23 08:15:%02d web0%d nginx[2211]: GET /health 200 0.0%02ds\r\n",
                    i % 60, i % 4 + 1, i % 100);
    }
    log += line;
  }
  return log;
}

// Sets an environment variable for the children started while it lives.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_.empty()) {
      ::unsetenv(name_);
    } else {
      ::setenv(name_, old_.c_str(), 1);
    }
  }

 private:
  const char* name_;
  std::string old_;
};

struct TracedRun {
  long peakKb = -1;
  int exitCode = -1;
  std::string stdoutBytes;
};

TracedRun runTraced(const ScratchDir& dir, std::string_view input) {
  dir.write(".stdin", input);
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    int in = ::open(".stdin", O_RDONLY);
    int out = ::open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::execl(LOGSIFT_BINARY, "logsift", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  TracedRun run;
  int status = 0;
  // Stopped at the exec when tracing is permitted; otherwise it simply ends.
  if (::waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT));
    ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    while (::waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
      long signal = 0;
      if ((status >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
        // The peak resident set of the program's own image, read while the
        // process stands at its exit. (A wait's rusage would also count the
        // copy of this test process that the fork made.)
        run.peakKb = statusNumber(pid, "VmHWM:");
      } else if (WSTOPSIG(status) != SIGTRAP) {
        signal = WSTOPSIG(status);
      }
      ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(signal));
    }
  }
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.stdoutBytes = dir.read(".stdout");
  return run;
}

struct Measured {
  long peakKb;
  size_t extractBytes;
  size_t screenBytes;
};

Measured runOn(size_t logBytes) {
  ScratchDir dir;
  dir.write("logsift.ini", iniLines({"ERROR", "WARN"}));
  dir.write("big.log", generatedLog(logBytes));
  TracedRun r = runTraced(dir, "big.log\r");
  EXPECT_EQ(r.exitCode, 0);
  return {r.peakKb, dir.read("big.out").size(), r.stdoutBytes.size()};
}

TEST(Streaming, PeakMemoryDoesNotGrowWithTheLog) {
  // The sanitizers keep freed blocks in quarantine by design, which would
  // show as growth that the program itself does not have; the leak check
  // cannot run in a traced process.
  ScopedEnv asan("ASAN_OPTIONS",
                 "quarantine_size_mb=0:thread_local_quarantine_size_kb=0:malloc_context_size=0:detect_leaks=0");
  // Both beyond the working set of the fast scan (its pieces and batches
  // of output, some 16 MiB in all), which a small log does not fill.
  Measured small = runOn(24'000'000);
  Measured large = runOn(40'000'000);
  ASSERT_GT(small.peakKb, 0) << "the program's peak memory could not be read (is tracing permitted?)";
  // The large run's log, extract and screen text each outgrow the small
  // run's by far more than the bound.
  ASSERT_GT(large.extractBytes, small.extractBytes + 8'000'000);
  ASSERT_GT(large.screenBytes, small.screenBytes + 8'000'000);
  // Holding the extract or the screen text would add its whole growth (some
  // 11 MB here); how the threads happen to be scheduled moves the peak by
  // up to about a piece and its output (under 1 MB) either way.
  const long heldKb = static_cast<long>((large.extractBytes - small.extractBytes) / 1024);
  EXPECT_LT(large.peakKb - small.peakKb, heldKb / 4)
      << "small " << small.peakKb << " KB, large " << large.peakKb << " KB";
}

}  // namespace
}  // namespace logsift::testing
