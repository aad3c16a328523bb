// Where output for the printer ports LPT1: to LPT3: goes: the spool files
// LPT1.PRN to LPT3.PRN, which every run appends to (printer echo writes to
// the LPT1: one). They lie in the directory named by LOGSIFT_SPOOL_DIR,
// else in the working directory.
#pragma once
#include <string>

namespace logsift {

// The spool file of printer port 1 to 3.
std::string printerSpoolPath(int port);

}  // namespace logsift
