// The real binary under the system's limits: each is a numbered failure
// at the statement line that met it, or a fallback that ends the run as a
// clean run ends, never the death of the process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include "support/long_log.h"
#include "support/run_binary.h"
#include "support/run_expectations.h"

namespace logsift::testing {
namespace {

// A run with standard output on a pipe, which no limit of files reaches.
struct PipedRun {
  std::string stdoutBytes;
  int exitCode = -1;
};

PipedRun runPiped(const ScratchDir& dir, std::string_view input, Launch launch) {
  int out[2];
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  launch.stdoutFd = out[1];
  int pid = startLogsift(dir, input, launch);
  ::close(out[1]);
  PipedRun run;
  run.stdoutBytes = readAll(out[0]);
  ::close(out[0]);
  run.exitCode = exitCodeOf(pid);
  return run;
}

void limitFileSize(const void* bytes) {
  rlim_t limit = *static_cast<const rlim_t*>(bytes);
  rlimit r{limit, limit};
  ::setrlimit(RLIMIT_FSIZE, &r);
}

TEST(SystemLimits, AFileSizeLimitIsADiskFullWhereTheWriteStoodAndTheExtractIsCutThere) {
  ScratchDir clean;
  clean.write("logsift.ini", iniLines({kLongLogKeyword}));
  clean.write("app.log", longLog(400 << 10));
  ASSERT_EQ(runLogsift(clean, "app.log\r").exitCode, 0);
  const std::string whole = clean.read("app.out");
  for (rlim_t limit : {rlim_t{65536}, rlim_t{50000}}) {
    SCOPED_TRACE(limit);
    ASSERT_GT(whole.size(), limit);
    ScratchDir dir;
    dir.write("logsift.ini", iniLines({kLongLogKeyword}));
    dir.write("app.log", longLog(400 << 10));
    Launch launch;
    launch.inChild = limitFileSize;
    launch.context = &limit;
    PipedRun run = runPiped(dir, "app.log\r", launch);
    EXPECT_EQ(run.exitCode, 0);
    size_t at = run.stdoutBytes.rfind(failureText("Disk full", 2030));
    ASSERT_NE(at, std::string::npos) << run.stdoutBytes.substr(run.stdoutBytes.size() - 200);
    EXPECT_EQ(dir.read("app.out"), whole.substr(0, limit));
    EXPECT_FALSE(dir.exists("app.sum"));
  }
}

}  // namespace
}  // namespace logsift::testing
