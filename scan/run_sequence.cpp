#include "scan/run_sequence.h"

#include "base/numeric.h"
#include "base/statement_line.h"
#include "scan/fast/fast_scan.h"
#include "scan/report_writer.h"
#include "textio/date_text.h"
#include "textio/item_input.h"
#include "textio/text_out.h"

namespace logsift {

RunSequence::RunSequence(TextIo& io, ScanOptions scan)
    : io_(io),
      scan_(scan),
      keywords_(io.pool),
      window_(newScanWindow(io.pool)),
      defaultName_(newVariable(io.pool)),
      inputName_(newVariable(io.pool)),
      extractName_(newVariable(io.pool)),
      summaryName_(newVariable(io.pool)) {}

void RunSequence::run() {
  StringPool& pool = io_.pool;
  auto date = [&] { return dateText(pool, io_.clock); };

  beginLine(3);
  keywords_.load(io_);
  keywords_.resetCounts();

  beginLine(5);
  // "19", the year's last two digits, the month, the day, ".dat"; the date is read three times.
  Str name = concat(pool, Str::constant("19"), right(pool, date(), 2));
  name = concat(pool, name, left(pool, date(), 2));
  name = concat(pool, name, mid(pool, date(), 4, 2));
  assign(pool, defaultName_, concat(pool, name, Str::constant(".dat")));
  beginLine(6);
  printText(io_, defaultName_.value(), ItemEnd::line);
  beginLine(7);
  Str prompt = concat(pool, Str::constant("Input Log Filename: (Default is "), defaultName_.value());
  printText(io_, concat(pool, prompt, Str::constant(")")), ItemEnd::line);
  beginLine(8);
  assign(pool, inputName_, Str::constant(""));
  assign(pool, inputName_, promptForItems(io_, Str::constant("")));
  beginLine(9);
  if (equals(pool, inputName_.value(), Str::constant(""))) assign(pool, inputName_, defaultName_.value());

  beginLine(10);
  clearScreen(io_);
  printText(io_, concat(pool, Str::constant("Input Log File to be processed: "), inputName_.value()), ItemEnd::line);
  beginLine(20);
  auto stem = [&] {
    int16_t keep = checkedSubtract(static_cast<int16_t>(length(pool, inputName_.value())), 4);
    return left(pool, inputName_.value(), keep);
  };
  assign(pool, extractName_, concat(pool, stem(), Str::constant(".out")));
  beginLine(30);
  printText(io_, concat(pool, Str::constant("Output Extract File:            "), extractName_.value()), ItemEnd::line);
  beginLine(40);
  assign(pool, summaryName_, concat(pool, stem(), Str::constant(".sum")));
  beginLine(50);
  printText(io_, concat(pool, Str::constant("Output Summary File:            "), summaryName_.value()), ItemEnd::line);
  beginLine(90);
  printText(io_, Str::constant(" "), ItemEnd::line);

  beginLine(100);
  io_.channels.open(inputName_.value(), 1, kModeInput, Reading::Decompressed);
  beginLine(105);
  io_.channels.open(extractName_.value(), 2, kModeOutput);
  fillWindow(io_, window_);
  fastScanAndFlush(io_, window_, keywords_, scan_);

  beginLine(700);
  io_.channels.open(summaryName_.value(), 3, kModeOutput);
  writeSummary(io_, keywords_);
  beginLine(710);
  io_.channels.closeAll();
}

}  // namespace logsift
