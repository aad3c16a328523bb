/*
 * Prints hit blocks and the closing summary, each first to the console and then to a file channel.
 * Both copies of a block come from one routine, so their text cannot drift apart.
 */
#include "scan/report_writer.h"

#include "base/statement_line.h"
#include "scan/hit_block.h"
#include "textio/text_out.h"

namespace logsift {

namespace {

// The block's four print statements, to the console or to the extract file.
void printBlockLines(TextIo& io, Str padded, Str window, bool toExtract) {
  auto line = [&](Str text) {
    // Channel 2 is selected anew for each line; console lines are printed without a selection.
    if (toExtract) selectOutput(io, 2);
    printText(io, text, ItemEnd::line);
  };
  using namespace hit_block;
  line(concat(io.pool, concat(io.pool, Str::constant(kKeywordOpen), padded), Str::constant(kKeywordClose)));
  line(Str::constant(kSpacerLine));
  line(concat(io.pool, concat(io.pool, Str::constant(kWindowOpen), window), Str::constant(kWindowClose)));
  line(Str::constant(kSpacerLine));
}

}  // namespace

void writeHitBlock(TextIo& io, Str paddedKeyword, Str window) {
  printBlockLines(io, paddedKeyword, window, false);
  printBlockLines(io, paddedKeyword, window, true);
}

void writeSummary(TextIo& io, KeywordList& keywords) {
  beginLine(706);
  for (int i = 1; i <= keywords.count(); ++i) {
    beginLine(707);
    // Keywords without hits are left out, so a run without hits prints no summary lines.
    if (keywords.hits(i) > 0) {
      printText(io, keywords.keyword(i).value(), ItemEnd::zone);
      printNumber(io, keywords.hits(i), ItemEnd::line);
    }
    beginLine(708);
    if (keywords.hits(i) > 0) {
      // One selection covers both items, keyword and count, up to the end of the line.
      selectOutput(io, 3);
      printText(io, keywords.keyword(i).value(), ItemEnd::zone);
      printNumber(io, keywords.hits(i), ItemEnd::line);
    }
    beginLine(709);
  }
}

}  // namespace logsift
