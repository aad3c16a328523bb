/*
 * Runs the program's start-up inside the calling process, with two files in the scratch directory
 * as its standard input and output; the output is read back before both are unlinked.
 */
#include "support/seam_run.h"

#include <fcntl.h>
#include <unistd.h>

#include "app/start_up.h"
#include "support/channel_setup.h"

namespace logsift::testing {

RunResult runThroughSeam(const ScratchDir& dir, std::string_view input, FileSystem* fs, Clock* clock,
                         const ScanOptions& scan) {
  dir.write(".stdin", input);
  int in = ::open(dir.file(".stdin").c_str(), O_RDONLY | O_CLOEXEC);
  int out = ::open(dir.file(".stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  RunResult result;
  {
    // The block destroys setup and cwd before the descriptors are closed and the output is read.
    WorkingDirectory cwd(dir.path());
    RunSetup setup;
    setup.fileSystem = fs;
    setup.clock = clock;
    setup.inputFd = in;
    setup.outputFd = out;
    setup.scan = scan;
    result.exitCode = startAndRun(setup);
  }
  ::close(in);
  ::close(out);
  result.stdoutBytes = dir.read(".stdout");
  ::unlink(dir.file(".stdin").c_str());
  ::unlink(dir.file(".stdout").c_str());
  return result;
}

}  // namespace logsift::testing
