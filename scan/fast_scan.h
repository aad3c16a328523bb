// The scan loop and the flush at the speed of reading: the log is read in
// large pieces, its hits are found by a KeywordMatcher on several cores,
// and the hit blocks are written in large blocks, in the order of the
// statement-by-statement scan and with the same bytes, counts, string
// pool state and failures.
#pragma once
#include <cstddef>

#include "scan/keyword_list.h"
#include "scan/scan_window.h"
#include "textio/text_io.h"

namespace logsift {

struct ScanOptions {
  bool reference = false;  // scan statement by statement only
  size_t pieceBytes = 0;   // log bytes per piece of work; 0: 1 MiB; made a multiple of 512
  int threads = 0;         // threads that search the pieces; 0: from the machine's cores
};

// Lines 205 to 340, after the fill. Runs scanAndFlush instead where the
// outcome cannot be known to be the same before the start: channels that
// are devices, a pool that might run short at some step, a log of 200
// characters.
void fastScanAndFlush(TextIo& io, ScanWindow& w, KeywordList& keywords, const ScanOptions& options);

}  // namespace logsift
