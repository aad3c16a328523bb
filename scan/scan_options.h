// How the log is scanned: what start-up chooses and the scan obeys.
#pragma once
#include <cstddef>

namespace logsift {

struct ScanOptions {
  bool reference = false;  // scan statement by statement only
  size_t pieceBytes = 0;   // log bytes per piece of work; 0: 128 KiB; made a multiple of 512
  int threads = 0;         // threads that search the pieces, the run's among them; 0: one per CPU the process may use
};

}  // namespace logsift
