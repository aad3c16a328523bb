// Where output for the printer ports LPT1: to LPT3: goes: spool files that
// each run appends to (printer echo writes to the LPT1: one).
#pragma once
#include <string>

namespace logsift {

// The spool file of printer port 1 to 3.
std::string printerSpoolPath(int port);

}  // namespace logsift
