#include "scan/keyword_list.h"

#include "base/numeric.h"
#include "base/statement_line.h"
#include "textio/item_input.h"
#include "textio/text_out.h"

namespace logsift {

KeywordList::KeywordList(StringPool& pool) {
  for (StrVar& k : keywords_) k = newVariable(pool);
}

StrVar& KeywordList::keyword(int slot) { return keywords_[checkSlot(slot)]; }
float KeywordList::hits(int slot) const { return hits_[checkSlot(slot)]; }

void KeywordList::addHit(int slot) {
  float& h = hits_[checkSlot(slot)];
  h = static_cast<float>(h + 1.0f);
}

void KeywordList::resetCounts() {
  for (int i = 1; i < kSlots; ++i) hits_[i] = 0.0f;
}

void KeywordList::load(TextIo& io) {
  CallerLineGuard callerLine;
  beginLine(4010);
  io.channels.open(Str::constant(kFileName), 1, kModeInput);
  beginLine(4020);
  for (int i = 1; i <= 999; ++i) {
    beginLine(4030);
    // The close and the return belong to line 4030 itself.
    if (io.channels.atEnd(1)) {
      io.channels.close(1);
      return;
    }
    beginLine(4040);
    io.channels.selectForItems(1);
    assign(io.pool, keyword(i), readItem(io));
    printText(io, keyword(i).value(), ItemEnd::line);
    beginLine(4050);
    count_ = i;
    beginLine(4060);
  }
  beginLine(4070);
  io.channels.close(1);
  beginLine(4080);
}

}  // namespace logsift
