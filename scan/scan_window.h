// The 200-character window carried over the log, statement by statement:
// the fill, the scan loop, the flush and the window test. This is the
// reference for every faster way of scanning.
#pragma once
#include "scan/keyword_list.h"
#include "scan/window_positions.h"
#include "textio/text_io.h"

namespace logsift {

struct ScanWindow {
  // As the string operations take them (scan/window_positions.h).
  static constexpr int kLength = static_cast<int>(kWindowLength);
  static constexpr int kMatchPosition = static_cast<int>(logsift::kMatchPosition);

  StrVar window;   // the 200 characters
  StrVar current;  // the character just read
  StrVar padded;   // the padded keyword of the slot under test
};

ScanWindow newScanWindow(StringPool& pool);

// Line 120: the first 200 characters of the log on channel 1.
void fillWindow(TextIo& io, ScanWindow& w);
// Lines 205 to 340: the scan loop and the flush.
void scanAndFlush(TextIo& io, ScanWindow& w, KeywordList& keywords);
// Lines 2010 to 2050.
void testWindow(TextIo& io, ScanWindow& w, KeywordList& keywords);

}  // namespace logsift
