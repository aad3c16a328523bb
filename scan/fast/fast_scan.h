// The scan loop and the flush at the speed of reading: the log is read in
// large pieces, its hits are found by a KeywordMatcher and their blocks
// made on several cores, and the blocks are written in large writes, in
// the order of the statement-by-statement scan and with the same bytes,
// counts, string pool state and failures. A log that can be read at
// offsets is read by the search threads; a stream (a pipe, a FIFO) by the
// run's thread, as long as its bytes are there, while the search threads
// search what it has read; before a read that may wait, every window its
// bytes complete is tested and its blocks written out.
//
// The parts, in scan/fast/: piece_pipeline (the pieces and the search
// threads, which read the pieces at their offsets through the log's record
// reader), piece_edges (which windows each piece tests), keyword_matcher
// and space_prefilter (the
// search), block_buffer with scan/hit_block (the blocks' bytes),
// block_output (the writer thread), pool_room (when the pool suffices),
// and fast_scan_run.h, the run of one scan on the run's thread, carried
// out by fast_scan.cpp, stream_reading.cpp and hit_emission.cpp.
#pragma once
#include <cstddef>

#include "scan/keyword_list.h"
#include "scan/scan_options.h"
#include "scan/scan_window.h"
#include "textio/text_io.h"

namespace logsift {

// Lines 205 to 340, after the fill. Runs scanAndFlush instead where the
// outcome cannot be known to be the same before the start: channels that
// are devices, a pool that might run short at some step, and where the
// system does not give the memory of its least shape (the run's thread
// alone with two small pieces).
void fastScanAndFlush(TextIo& io, ScanWindow& w, KeywordList& keywords, const ScanOptions& options);

}  // namespace logsift
