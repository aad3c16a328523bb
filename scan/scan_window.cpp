/*
 * Slides a 200-character window over the log one character at a time and tests all keywords at one
 * fixed position in it. The fill comes first, then the scan loop, and the flush pushes spaces in
 * so that the text still in the window can reach that position. Counts go to the keyword list and
 * hit blocks to the report writer.
 */
#include "scan/scan_window.h"

#include "base/numeric.h"
#include "base/statement_line.h"
#include "platform/letter_fold.h"
#include "scan/report_writer.h"

namespace logsift {

ScanWindow newScanWindow(StringPool& pool) {
  return ScanWindow{newVariable(pool), newVariable(pool), newVariable(pool)};
}

void fillWindow(TextIo& io, ScanWindow& w) {
  beginLine(120);
  assign(io.pool, w.window, io.channels.readFixed(ScanWindow::kLength, 1));
}

void testWindow(TextIo& io, ScanWindow& w, KeywordList& keywords) {
  CallerLineGuard callerLine;
  beginLine(2010);
  for (int j = 1; j <= keywords.count(); ++j) {
    beginLine(2020);
    Str spaced = concat(io.pool, Str::constant(" "), keywords.keyword(j).value());
    assign(io.pool, w.padded, concat(io.pool, spaced, Str::constant(" ")));
    int l = length(io.pool, w.padded.value());
    beginLine(2030);
    // "ERROR" is padded to 7 characters, and exactly 7 are compared from the match position. The
    // padding means that "ERRORS" does not match.
    if (equals(io.pool, mid(io.pool, w.window.value(), ScanWindow::kMatchPosition, l), w.padded.value())) {
      keywords.addHit(j);
      writeHitBlock(io, w.padded.value(), w.window.value());
    }
    beginLine(2040);
  }
  beginLine(2050);
}

void scanAndFlush(TextIo& io, ScanWindow& w, KeywordList& keywords) {
  for (;;) {
    beginLine(205);
    testWindow(io, w, keywords);
    beginLine(220);
    // Drops the oldest character; the one appended below brings the length back to 200.
    assign(io.pool, w.window, right(io.pool, w.window.value(), ScanWindow::kLength - 1));
    beginLine(240);
    assign(io.pool, w.current, io.channels.readFixed(1, 1));
    beginLine(250);
    int code = firstCode(io.pool, w.current.value());
    int folded = foldLetter(static_cast<uint8_t>(code));
    // Only a character that folding changes is replaced.
    if (folded != code) assign(io.pool, w.current, fromCode(io.pool, toInteger(static_cast<float>(folded))));
    beginLine(260);
    assign(io.pool, w.window, concat(io.pool, w.window.value(), w.current.value()));
    beginLine(270);
    if (io.channels.atEnd(1)) break;
  }
  beginLine(310);
  // After 200 rounds every log character has left the window and only spaces remain.
  for (int round = 1; round <= ScanWindow::kLength; ++round) {
    beginLine(320);
    assign(io.pool, w.window, concat(io.pool, right(io.pool, w.window.value(), ScanWindow::kLength - 1), Str::constant(" ")));
    beginLine(330);
    testWindow(io, w, keywords);
    beginLine(340);
  }
}

}  // namespace logsift
