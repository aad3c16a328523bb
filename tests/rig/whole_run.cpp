/*
 * Runs the program's start-up on memory files and reads back what it wrote, with wrappers that
 * first set the working directory or lay out a log and its ini file.
 */
#include "rig/whole_run.h"

#include <unistd.h>

#include "app/start_up.h"
#include "rig/scripted_clock.h"

namespace logsift::testing {

RunResult runWhole(std::string_view input, const WholeRun& run) {
  int in = memoryFile(std::string(input));
  int out = memoryFile("");
  ScriptedClock clock;
  RunSetup setup;
  setup.fileSystem = run.fileSystem;
  setup.clock = run.clock != nullptr ? run.clock : &clock;
  setup.inputFd = in;
  setup.outputFd = out;
  setup.scan = run.scan;
  if (run.beforeRun) run.beforeRun(out);
  RunResult result;
  // The run has to be over before its output is read, and the descriptors stay open until then.
  result.exitCode = startAndRun(setup);
  result.stdoutBytes = contentsOf(out);
  ::close(in);
  ::close(out);
  return result;
}

RunResult runInDirectory(const ScratchDir& dir, std::string_view input, const WholeRun& run) {
  WorkingDirectory cwd(dir.path());
  return runWhole(input, run);
}

RunFiles runOnLog(std::string_view ini, std::string_view logName, std::string_view log, const ScanOptions& scan,
                  const Faults& faults) {
  ScratchDir dir;
  dir.write("logsift.ini", ini);
  dir.write(logName, log);
  FaultFileSystem fs;
  if (faults) faults(fs);
  WholeRun run;
  run.fileSystem = &fs;
  run.scan = scan;
  // The carriage return ends the typed answer.
  RunResult r = runInDirectory(dir, std::string(logName) + "\r", run);
  // Drops the last four characters: "app.log" gives "app", hence "app.out" and "app.sum". A name
  // shorter than four gives an empty stem.
  std::string stem(logName.substr(0, logName.size() >= 4 ? logName.size() - 4 : 0));
  return RunFiles{r.stdoutBytes, dir.read(stem + ".out"), dir.read(stem + ".sum")};
}

}  // namespace logsift::testing
