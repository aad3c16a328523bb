#include "scan/report_writer.h"

#include "base/statement_line.h"
#include "scan/hit_block.h"
#include "textio/text_out.h"

namespace logsift {

namespace {

void blockLines(TextIo& io, Str padded, Str window, bool toFile) {
  auto line = [&](Str text) {
    if (toFile) selectOutput(io, 2);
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
  blockLines(io, paddedKeyword, window, false);
  blockLines(io, paddedKeyword, window, true);
}

void writeSummary(TextIo& io, KeywordList& keywords) {
  beginLine(706);
  for (int i = 1; i <= keywords.count(); ++i) {
    beginLine(707);
    if (keywords.hits(i) > 0) {
      printText(io, keywords.keyword(i).value(), ItemEnd::zone);
      printNumber(io, keywords.hits(i), ItemEnd::line);
    }
    beginLine(708);
    if (keywords.hits(i) > 0) {
      selectOutput(io, 3);
      printText(io, keywords.keyword(i).value(), ItemEnd::zone);
      printNumber(io, keywords.hits(i), ItemEnd::line);
    }
    beginLine(709);
  }
}

}  // namespace logsift
