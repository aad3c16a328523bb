// A whole run of logsift inside the test process, through startAndRun,
// in a scratch directory that stands for the current directory, with
// standard input and output on files and optional faults of the file
// system: a disk that fills up, reads that come back short or fail.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "app/start_up.h"
#include "support/run_binary.h"

namespace logsift::testing {

struct Faults {
  long extractCapacity = -1;  // bytes the extract file (".out") can take; -1: no limit
  size_t readLimit = 0;       // most bytes one read delivers; 0: no limit
  long readFailsAt = -1;      // a read of the input log reaching past this offset fails with EIO
  long writeFailsAt = -1;     // a write of the extract reaching past this offset fails with EIO, storing nothing
};

struct RunFiles {
  std::string stdoutBytes;
  std::string extract;  // "<absent>" when there is none
  std::string summary;
};

// Writes logsift.ini and the log `logName` into a fresh scratch directory,
// answers the prompt with the log's name and runs. `beforeRun` is given
// the path of the file that receives standard output.
RunFiles runInProcess(std::string_view ini, std::string_view logName, std::string_view log, const ScanOptions& scan,
                      const Faults& faults = Faults{},
                      const std::function<void(const std::string&)>& beforeRun = {});

}  // namespace logsift::testing
