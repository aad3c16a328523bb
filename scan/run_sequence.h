// The run: the keyword list, the dialogue, the derived names, the files,
// the scan and the summary, line by numbered line.
#pragma once
#include "scan/keyword_list.h"
#include "scan/scan_options.h"
#include "scan/scan_window.h"
#include "textio/text_io.h"

namespace logsift {

class RunSequence {
 public:
  explicit RunSequence(TextIo& io, ScanOptions scan = ScanOptions{});
  // Lines 3 to 710; the normal end (line 800) belongs to run control.
  void run();

 private:
  TextIo& io_;
  ScanOptions scan_;
  KeywordList keywords_;
  ScanWindow window_;
  StrVar defaultName_;
  StrVar inputName_;
  StrVar extractName_;
  StrVar summaryName_;
};

}  // namespace logsift
