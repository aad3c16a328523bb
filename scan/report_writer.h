// Hit blocks to the screen and the extract file; the summary to the
// screen and the summary file.
#pragma once
#include "scan/keyword_list.h"
#include "textio/text_io.h"

namespace logsift {

// The four lines of one hit, on the console and then on channel 2.
void writeHitBlock(TextIo& io, Str paddedKeyword, Str window);

// Lines 706 to 709: one line per keyword with hits, console then channel 3.
void writeSummary(TextIo& io, KeywordList& keywords);

}  // namespace logsift
