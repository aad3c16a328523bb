// A whole run of logsift inside the test process, in a scratch directory,
// with standard input read from a file and standard output written to one;
// the file system may be replaced (a FakeFileSystem) to inject faults.
#pragma once
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "scan/fast/fast_scan.h"
#include "support/run_binary.h"

namespace logsift::testing {

RunResult runThroughSeam(const ScratchDir& dir, std::string_view input, FileSystem* fs = nullptr,
                       Clock* clock = nullptr, const ScanOptions& scan = ScanOptions{});

}  // namespace logsift::testing
