// Running the real logsift binary in a scratch directory with redirected
// standard input and output, and reading back the files it leaves.
#pragma once
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "rig/scratch_dir.h"
#include "rig/whole_run.h"
#include "support/patience.h"

namespace logsift::testing {

// Runs logsift in `dir` with `input` as standard input (a file) and
// standard output captured to a file; standard error is inherited.
RunResult runLogsift(const ScratchDir& dir, std::string_view input);

// The same run started without waiting: signal it, then collect it.
int startLogsift(const ScratchDir& dir, std::string_view input);
// Started from `binary`, with `inChild` called in the child just before
// the program is executed (async-signal-safe calls only: limits, ids).
int startBinary(const std::string& binary, const ScratchDir& dir, std::string_view input, void (*inChild)(const void*),
                const void* arg);
RunResult finishLogsift(const ScratchDir& dir, int pid);

// How a run is started when the defaults do not serve.
struct Launch {
  int stdinFd = -1;   // -1: the file ".stdin" holding `input`
  int stdoutFd = -1;  // -1: the file ".stdout"
  int stderrFd = -1;  // -1: the test's own
  // Runs in the child before the program starts: limits, signal masks.
  // Only async-signal-safe calls.
  void (*inChild)(const void* context) = nullptr;
  const void* context = nullptr;
  const char* binary = LOGSIFT_BINARY;
  std::vector<std::string> arguments = {};  // after the program's name
  // The program's whole environment, null-terminated; null: the test's own.
  char* const* environment = nullptr;
};
int startLogsift(const ScratchDir& dir, std::string_view input, const Launch& launch);

// The run given `arguments`, with what it writes to standard error.
struct NotedRun {
  RunResult result;
  std::string notes;  // standard error
};
NotedRun runLogsiftNoted(const ScratchDir& dir, std::string_view input, const std::vector<std::string>& arguments = {});

// A user for a run under a limit of tasks, which counts every process and
// thread of the user, and from which root is exempt: as root a test runs
// the program as this user, whom no other process shares (not another
// test, nor another run of the suite at the same time). An id no account
// has, taken from the test process's own.
unsigned userOfItsOwn();

// For a test that runs the program as another user: a copy of `binary` in
// `dir` that any user may run, named by a path relative to `dir` (the
// working directory of every run there). The build tree may lie where only
// its owner can enter, as a clone under /root or in a mode-0700 directory;
// the run's working directory is entered before the user is switched.
std::string copyForAnyUser(const ScratchDir& dir, const std::string& binary);

// Waits for the process; its exit code, or 128 + the signal that ended it.
int exitCodeOf(int pid);

// The same once the process has ended, or -1 when it has not within
// `limit` (it is then killed): a run that hangs fails its test instead of
// hanging it.
int exitCodeWithin(int pid, std::chrono::milliseconds limit = kPatience);

// Everything that arrives on `fd` until its writers have all closed it.
std::string readAll(int fd);

// Waits until `name` exists in `dir` and holds something (a file another
// process writes when it is done); false on timeout.
bool waitForFile(const ScratchDir& dir, std::string_view name,
                 std::chrono::milliseconds timeout = kPatience);

// The writing end of the FIFO at `path` that a run reads, opened once the
// run has opened it (a FIFO's open for writing without a reader fails at
// once); blocking from then on. -1 when the run does not open it in time.
int openFifoForWriting(const std::string& path, std::chrono::milliseconds timeout = kPatience);

// A keyword list file with CR LF line ends, one keyword a line.
std::string iniLines(std::initializer_list<std::string_view> keywords);

}  // namespace logsift::testing
