// The hits of the pieces in the log's order: counted, their blocks, made
// by the search threads or gathered here, handed to the writer, the
// requests taken between them with every block found so far written out.
#include <exception>

#include "base/statement_line.h"
#include "scan/fast/fast_scan_run.h"

namespace logsift {

namespace {

// How long a wait for the search threads goes before it looks for requests.
constexpr int kRequestLookMs = 10;

}  // namespace

// Every piece, in order, up to the one that holds the end.
void FastScan::emitAll() {
  while (!ended_) emitNext();
}

// Every piece of a stream handed to the search so far.
void FastScan::emitHandedOn() {
  while (!ended_ && emitted_ < handedOn_) emitNext();
}

// Those of them that are searched already, without waiting.
void FastScan::emitSearched() {
  while (!ended_ && emitted_ < handedOn_ && pipeline_->nextSearched()) emitNext();
}

void FastScan::emitNext() {
  Piece* p = nextReady();
  bool last = p->end != DataEnd::Kind::Unknown;
  emit(*p);
  ++emitted_;
  if (last) ended_ = true;
}

Piece* FastScan::nextReady() {
  for (;;) {
    if (Piece* p = pipeline_->ready(kRequestLookMs)) return p;
    takeRequests();
  }
}

// The piece's hits in order: those of its chunks, whose blocks the search
// threads made, then those its search left for this thread: its seam, and
// any past the search's turn.
void FastScan::emit(Piece& p) {
  if (p.failure || p.unread) {
    setCurrentLine(kEndTestLine);  // the end test, whose read the piece's reading is
    if (p.failure) std::rethrow_exception(p.failure);
    while (!pipeline_->readLeftOver(&p)) {
      takeRequests();
      setCurrentLine(kEndTestLine);
    }
  }
  if (p.lostBefore) pipeline_->takeBytesBefore(&p);
  for (size_t done = 0; done < p.hits.size();) {
    const Chunk* c = pipeline_->made(kRequestLookMs);
    if (c == nullptr) {
      takeRequests();
      continue;
    }
    if (c->failure) {
      setCurrentLine(kHitBlockLine);
      std::rethrow_exception(c->failure);
    }
    if (c->failed) {
      for (size_t i = c->from; i < c->upto; ++i) gather(p, p.hits[i]);
      pipeline_->giveBack(c->blocks);
    } else {
      for (size_t i = c->from; i < c->upto; ++i) keywords_.addHit(p.hits[i].slot);
      writeGathered();
      write(*c->blocks);
    }
    done = c->upto;
    pipeline_->takeChunk();
    takeRequests();
  }
  while (p.resume < p.hi) {
    moreHits_.clear();
    p.resume = matcher_.find(p.buffer, p.resume, p.hi, p.skip, pipeline_->shape().hitsPerTurn, moreHits_,
                             pipeline_->runThreadSpaces(), p.textCase);
    for (const Hit& h : moreHits_) gather(p, h);
    takeRequests();
  }
  if (p.length > 0) lastByte_ = p.data()[p.length - 1];
  if (p.end == DataEnd::Kind::Stop) readError_ = p.readError;
  pipeline_->release(&p);
}

void FastScan::gather(const Piece& p, const Hit& h) {
  keywords_.addHit(h.slot);
  BlockBuffer& g = gathered_[gathering_];
  uint8_t room[kWindowLength];
  g.add(texts_[h.slot - 1u], p.window(h.position, room));
  if (g.full()) writeGathered();
}

void FastScan::writeGathered() {
  BlockBuffer& g = gathered_[gathering_];
  if (g.blocks() == 0) return;
  gatheredBusy_[gathering_].store(true);
  write(g);
  gathering_ ^= 1;
  if (gatheredBusy_[gathering_].load()) drainOutput();
  gathered_[gathering_].clear();
}

void FastScan::write(const BlockBuffer& blocks) { output_.write(blocks); }

void FastScan::drainOutput() { output_.drain(); }

void FastScan::written(const BlockBuffer* blocks) {
  for (int i = 0; i < 2; ++i)
    if (blocks == &gathered_[i]) {
      gatheredBusy_[i].store(false);
      return;
    }
  pipeline_->giveBack(blocks);
}

// Break, pause and printer echo are taken with every block found so far
// written out first.
void FastScan::takeRequests() {
  if (g_run.pending.load(std::memory_order_relaxed) == 0) return;
  writeGathered();
  drainOutput();
  output_.assertRunThreadOwns();
  beginLine(kWindowTestLine);
}

}  // namespace logsift
