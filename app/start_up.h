// Start-up, where the program is put together: it examines standard input
// and output, sets up the console and the keyboard watch, assembles the
// run's text input and output and the log scanner, and runs them inside
// run control.
#pragma once
#include "platform/clock.h"
#include "platform/file_system.h"
#include "scan/scan_options.h"

namespace logsift {

// What a run is made of; the real program passes the system's own, tests
// pass a fault-injecting file system, a fixed clock, or other descriptors.
struct RunSetup {
  FileSystem* fileSystem = nullptr;  // null: the POSIX file system
  Clock* clock = nullptr;            // null: the system clock
  int inputFd = 0;
  int outputFd = 1;
  int errorFd = 2;  // the notes before the run
  ScanOptions scan{};  // how the log is scanned; tests force the statement-by-statement scan
  // Notes before the run: that the process was given arguments, which the
  // run ignores; and that the keyword list's lines run together (looked
  // for on the disk, in the working directory, whatever `fileSystem` is).
  bool argumentsIgnored = false;
  bool checkKeywordList = false;
};

int startAndRun(const RunSetup& setup = RunSetup{});

}  // namespace logsift
