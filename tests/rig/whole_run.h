// A whole run of logsift inside the process, through the start-up the
// program itself runs: standard input and output are memory files, the
// file system and the clock are the test's (the disk and 14 July 1998 by
// default), and the scan's options are chosen.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "rig/fault_file_system.h"
#include "rig/scratch_dir.h"
#include "scan/fast/fast_scan.h"

namespace logsift::testing {

struct RunResult {
  std::string stdoutBytes;
  int exitCode = -1;
};

struct WholeRun {
  FileSystem* fileSystem = nullptr;  // null: the disk, from the working directory
  Clock* clock = nullptr;            // null: a clock at 14 July 1998
  ScanOptions scan{};
  // Called on the run's thread with standard output's descriptor just
  // before the run starts.
  std::function<void(int stdoutFd)> beforeRun{};
};

// The run with `input` as standard input.
RunResult runWhole(std::string_view input, const WholeRun& run = {});

// The same run with `dir` as the working directory.
RunResult runInDirectory(const ScratchDir& dir, std::string_view input, const WholeRun& run = {});

// Sets up the faults of a run's file system.
using Faults = std::function<void(FaultFileSystem&)>;

struct RunFiles {
  std::string stdoutBytes;
  std::string extract;  // "<absent>" when there is none
  std::string summary;
};

// A run in a fresh directory that holds logsift.ini and the log
// `logName`, the answer naming the log, through a fault wrapper over the
// disk that `faults` sets up; the screen and the files the run leaves.
RunFiles runOnLog(std::string_view ini, std::string_view logName, std::string_view log, const ScanOptions& scan,
                  const Faults& faults = {});

}  // namespace logsift::testing
