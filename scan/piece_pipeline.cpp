/*
 * Splits the log into pieces held in a ring of slots; helper threads read, search and format them
 * while the run's thread takes the results in log order. A slot passes through Free, Reading,
 * Read, Queued, Searching, Searched and Emitting, then is free again. One mutex guards states and
 * queues, while the long work runs outside it on data that the state reserves. Neighbouring pieces
 * exchange margins before they are searched, because a hit near a border needs bytes from the
 * other side. Hits are then cut into chunks, each formatted into a block buffer from a fixed pool.
 * Helpers wait on work_, the run's thread on changed_.
 */
#include "scan/piece_pipeline.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstring>

#include "scan/log_reading.h"

namespace logsift {

namespace {

// Room for the positions the matcher gathers at a time (it takes 64 Ki
// positions and the 101 after them).
constexpr size_t kSpacesRoom = (size_t{1} << 16) + 128;

}  // namespace

PiecePipeline::PiecePipeline(const KeywordMatcher& matcher, const std::vector<std::string>& keywords, Shape shape)
    : matcher_(matcher), keywords_(keywords), shape_(shape) {
  // Each piece has a margin on both sides of its data, so a search and the windows around its hits
  // can work in one contiguous buffer.
  size_t stride = Piece::kBefore + shape_.pieceBytes + Piece::kAfter;
  buffers_ = LargeBuffer(stride * static_cast<size_t>(shape_.pieces));
  slots_.resize(static_cast<size_t>(shape_.pieces));
  for (size_t i = 0; i < slots_.size(); ++i) {
    Piece& p = slots_[i].piece;
    p.buffer = buffers_.data() + i * stride;
    // A search stops at the first position where it has kHitsPerTurn hits,
    // which may add one hit per keyword. Reserved, so touched only as used.
    p.hits.reserve(kHitsPerTurn + keywords.size());
  }
  for (int i = 0; i < shape_.blockBuffers; ++i) {
    pool_.push_back(std::make_unique<BlockBuffer>(shape_.chunkHits, shape_.withScreen));
    freeBlocks_.push_back(pool_.back().get());
  }
}

PiecePipeline::~PiecePipeline() {
  {
    // The flag is set under the lock so that a helper between its test of stop_ and its wait
    // cannot miss the wake-up.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  // The helpers use the members below them, so all must have ended before those are destroyed.
  for (auto& t : threads_) t->join();
}

int PiecePipeline::startThreads(int count) {
  // Each helper keeps a reference to its own element of scratch_; reserving first keeps the vector
  // from moving them as it grows.
  scratch_.reserve(static_cast<size_t>(count));
  threads_.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    scratch_.emplace_back();
    scratch_.back().reserve(kSpacesRoom);
    auto thread = std::make_unique<HelperThread>();
    std::vector<uint32_t>& spaces = scratch_.back();
    // A thread that fails to start ends the loop, and the result is the number running, possibly
    // 0.
    if (!thread->start([this, &spaces] { work(spaces); })) break;
    threads_.push_back(std::move(thread));
  }
  return static_cast<int>(threads_.size());
}

// The caller holds the lock. Pieces share slots by remainder: with 4 slots, pieces 2 and 6 both
// use slot 2, so the stored index must match as well.
PiecePipeline::Slot* PiecePipeline::slotFor(uint64_t index) {
  Slot& s = slots_[index % slots_.size()];
  if (s.state == State::Free || s.piece.index != index) return nullptr;
  return &s;
}

// Does not wait: null means that the next slot in the ring is still occupied. A piece handed out
// must come back through finishRead, which makes it available for searching.
Piece* PiecePipeline::pieceToRead() {
  std::lock_guard<std::mutex> lock(mutex_);
  Slot& s = slots_[nextRead_ % slots_.size()];
  if (s.state != State::Free) return nullptr;
  s.state = State::Reading;
  s.piece.index = nextRead_++;
  return &s.piece;
}

void PiecePipeline::finishRead(Piece* piece) {
  std::lock_guard<std::mutex> lock(mutex_);
  completeRead(slots_[piece->index % slots_.size()]);
}

void PiecePipeline::readAt(Source source) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    source_ = source;
    positional_ = true;
  }
  // Wakes all helpers, since several free slots may be read into at once.
  work_.notify_all();
}

Piece* PiecePipeline::searched(int milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  Slot* s = nullptr;
  // Only the piece next in log order will do, even if later ones are already searched. On a
  // timeout, s still holds what the last test saw.
  changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] {
    s = slotFor(nextEmit_);
    return s != nullptr && s->state == State::Searched;
  });
  if (s == nullptr || s->state != State::Searched) return nullptr;
  s->state = State::Emitting;
  return &s->piece;
}

// Returns the oldest chunk once it is formatted, or null on a timeout. The pointer is good until
// takeChunk removes the chunk; its block buffer stays in use until giveBack.
const Chunk* PiecePipeline::made(int milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  bool ready = changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                 [&] { return !chunks_.empty() && chunks_.front().made; });
  return ready ? &chunks_.front() : nullptr;
}

void PiecePipeline::takeChunk() {
  std::lock_guard<std::mutex> lock(mutex_);
  assert(!chunks_.empty() && chunks_.front().made);
  chunks_.pop_front();
}

void PiecePipeline::giveBack(const BlockBuffer* blocks) {
  if (blocks == nullptr) return;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& b : pool_)
    if (b.get() == blocks) freeBlocks_.push_back(b.get());
  // Scheduling may have stopped for want of a buffer, so it is tried again.
  scheduleChunks();
}

void PiecePipeline::release(Piece* piece) {
  std::lock_guard<std::mutex> lock(mutex_);
  Slot& s = slots_[piece->index % slots_.size()];
  assert(s.state == State::Emitting && piece->index == nextEmit_);
  s.state = State::Free;
  ++nextEmit_;
  // Every chunk of the piece was taken: the scheduling passes it.
  if (chunkPiece_ <= piece->index) {
    // If the buffers ran out just as the last chunk was cut, chunkPiece_ still names this piece.
    // Left there, it would point at a freed slot and scheduling would stand still.
    chunkPiece_ = piece->index + 1;
    chunkHit_ = 0;
  }
  scheduleChunks();
  if (positional_) work_.notify_one();  // the piece's room may be read into
}

// Each job's end and the taking of the next are one hold of the lock.
void PiecePipeline::work(std::vector<uint32_t>& spaces) {
  std::unique_lock<std::mutex> lock(mutex_);
  Job job;
  while (takeJob(lock, job)) {
    lock.unlock();
    Piece& p = job.slot->piece;
    bool failed = false;
    // An exception leaving the thread's function would end the program, so it is caught and
    // recorded as a failure.
    try {
      switch (job.kind) {
        case Job::Kind::Read: readPiece(p); break;
        case Job::Kind::Search: search(p, spaces); break;
        case Job::Kind::Make: make(p, *job.chunk); break;
        case Job::Kind::None: break;
      }
    } catch (...) {
      failed = true;  // the run's thread does the work itself
    }
    lock.lock();
    switch (job.kind) {
      case Job::Kind::Read: completeRead(*job.slot); break;
      case Job::Kind::Search:
        if (failed) {
          // Partial hits are dropped and resume goes back to lo, so the piece looks as if its
          // search had not begun.
          p.hits.clear();
          p.resume = p.lo;
        }
        job.slot->state = State::Searched;
        scheduleChunks();
        // The run's thread waits only for the piece next in order, so others need no signal.
        if (p.index == nextEmit_) changed_.notify_one();
        break;
      case Job::Kind::Make:
        job.chunk->failed = failed;
        job.chunk->made = true;
        if (job.chunk == &chunks_.front()) changed_.notify_one();
        break;
      case Job::Kind::None: break;
    }
  }
}

// The job nearest to being written comes first.
bool PiecePipeline::takeJob(std::unique_lock<std::mutex>& lock, Job& job) {
  for (;;) {
    if (stop_) return false;
    if (!makes_.empty()) {
      job.kind = Job::Kind::Make;
      // The slot lookup below finds the piece because a slot is not released before its chunks are
      // taken.
      job.chunk = makes_.front();
      job.slot = slotFor(job.chunk->piece);
      makes_.pop_front();
      return true;
    }
    if (!searches_.empty()) {
      job.kind = Job::Kind::Search;
      job.slot = slotFor(searches_.front());
      searches_.pop_front();
      job.slot->state = State::Searching;
      return true;
    }
    Slot& s = slots_[nextRead_ % slots_.size()];
    // No further offsets are read once some piece has met the end of the data.
    if (positional_ && endIndex_ == UINT64_MAX && s.state == State::Free) {
      s.state = State::Reading;
      s.piece.index = nextRead_++;
      // With pieces of 1000 bytes, piece 3 starts at offset 3000.
      s.piece.start = s.piece.index * shape_.pieceBytes;
      job.kind = Job::Kind::Read;
      job.slot = &s;
      return true;
    }
    // Waiting gives up the lock, so on waking every condition is tested again from the top.
    work_.wait(lock);
  }
}

void PiecePipeline::readPiece(Piece& p) {
  StretchRead r = readStretch(*source_.fs, source_.fd, p.data(), shape_.pieceBytes, p.start);
  p.length = r.count;
  p.owned = r.count;
  p.end = r.end;
  p.readError = r.error;
  p.cut = false;
  p.carried = false;
  // Pieces read at offsets start after the fill's 200 characters.
  foldLetters(p.data(), p.length);
}

void PiecePipeline::search(Piece& p, std::vector<uint32_t>& spaces) {
  // A resume below hi means that the search stopped at the hit limit and the rest of the piece is
  // still unsearched.
  p.resume = matcher_.find(p.buffer, p.lo, p.hi, p.skip, kHitsPerTurn, p.hits, spaces);
}

void PiecePipeline::make(const Piece& p, Chunk& chunk) {
  BlockBuffer& b = *chunk.blocks;
  b.clear();
  for (size_t i = chunk.from; i < chunk.upto; ++i) {
    const Hit& h = p.hits[i];
    // Slots count from 1, the keyword vector from 0.
    b.add(keywords_[h.slot - 1u], p.window(h.position));
  }
}

void PiecePipeline::completeRead(Slot& slot) {
  Piece& p = slot.piece;
  slot.state = State::Read;
  // The first piece has nothing before it, and a carried piece does not wait for a join to supply
  // its front margin.
  slot.beforeReady = p.index == 0 || p.carried;
  slot.afterReady = false;
  // Parallel reads finish in any order: if piece 5 reports the end and then piece 4 does, 4
  // stands.
  if (p.end != DataEnd::Kind::Unknown) endIndex_ = std::min(endIndex_, p.index);
  if (p.index > 0) join(p.index - 1);
  join(p.index);
  // This read can supply the missing margin of either neighbour, so up to three pieces may become
  // ready.
  if (p.index > 0) queueIfSettled(p.index - 1);
  queueIfSettled(p.index);
  queueIfSettled(p.index + 1);
}

// The margins between piece `left` and the next, both read: the next one's
// first bytes after `left`'s data, `left`'s last bytes before the next's.
// Neither piece can be in a search yet.
void PiecePipeline::join(uint64_t left) {
  Slot* a = slotFor(left);
  Slot* b = slotFor(left + 1);
  if (a == nullptr || b == nullptr || a->state == State::Reading || b->state == State::Reading) return;
  Piece& pa = a->piece;
  Piece& pb = b->piece;
  // A margin is joined once, and not after a piece that holds the end, was cut, or lies at or past
  // the end of the data.
  if (a->afterReady || pa.end != DataEnd::Kind::Unknown || pa.cut || left + 1 > endIndex_) return;
  assert(a->state == State::Read && b->state == State::Read && pa.start + pa.length == pb.start);
  size_t take = std::min(Piece::kAfter, pb.length);
  std::memcpy(pa.data() + pa.length, pb.data(), take);
  // When the next piece is shorter than the margin, spaces fill the remainder so that no bytes
  // from the buffer's earlier use are searched.
  std::memset(pa.data() + pa.length + take, ' ', Piece::kAfter - take);
  std::memcpy(pb.buffer, pa.data() + pa.length - Piece::kBefore, Piece::kBefore);
  a->afterReady = true;
  b->beforeReady = true;
}

void PiecePipeline::queueIfSettled(uint64_t index) {
  Slot* s = slotFor(index);
  if (s == nullptr || s->state != State::Read || index > endIndex_ || !s->beforeReady) return;
  const Piece& p = s->piece;
  // The far side is settled by a join, by the data's end or by a cut; otherwise the piece waits
  // for its neighbour.
  if (!s->afterReady && p.end == DataEnd::Kind::Unknown && !p.cut) return;
  settle(*s);
  // Leaving the Read state keeps a later call from queueing the piece a second time.
  s->state = State::Queued;
  searches_.push_back(index);
  work_.notify_one();
}

void PiecePipeline::settle(Slot& slot) {
  Piece& p = slot.piece;
  DataEnd end;
  if (p.end != DataEnd::Kind::Unknown) {
    end = DataEnd{p.end, p.start + p.length, true};
  } else if (slot.afterReady) {
    // An end in the next piece is passed on too, as it can affect the last match positions of this
    // one.
    const Piece& next = slotFor(p.index + 1)->piece;
    if (next.end != DataEnd::Kind::Unknown) end = DataEnd{next.end, next.start + next.length, false};
  }
  // Past the data's end, and past what has arrived of a cut piece's, the
  // window holds the flush's spaces; the matcher then reads no further.
  if (!slot.afterReady) std::memset(p.data() + p.length, ' ', Piece::kAfter);
  PieceEdges e = settleEdges(p.start, p.owned, end);
  // Turns an offset in the log into an index in the buffer. Unsigned wrapping also suits offsets
  // in the front margin: 10 before p.start gives kBefore - 10.
  auto at = [&](uint64_t m) { return static_cast<size_t>(m - p.start) + Piece::kBefore; };
  p.lo = at(e.lo);
  p.hi = at(e.hi);
  // SIZE_MAX equals no index, so nothing is skipped.
  p.skip = e.skip == kNoSkip ? SIZE_MAX : at(e.skip);
  p.resume = p.lo;
  p.hits.clear();
}

// Block buffers go to chunks in log order, so that the chunk the run's
// thread waits for always has one or gets the next that is given back.
void PiecePipeline::scheduleChunks() {
  while (!freeBlocks_.empty() && chunkPiece_ <= endIndex_) {
    Slot* s = slotFor(chunkPiece_);
    // Stops at the first piece not yet searched, since a later piece must not take buffers ahead
    // of it.
    if (s == nullptr || (s->state != State::Searched && s->state != State::Emitting)) return;
    const Piece& p = s->piece;
    if (chunkHit_ >= p.hits.size()) {
      // There is no piece to move on to after the last one.
      if (chunkPiece_ == endIndex_) return;
      ++chunkPiece_;
      chunkHit_ = 0;
      continue;
    }
    Chunk c;
    c.piece = chunkPiece_;
    c.from = chunkHit_;
    // With chunkHits at 100, 250 hits give the ranges 0-100, 100-200 and 200-250.
    c.upto = std::min(p.hits.size(), chunkHit_ + shape_.chunkHits);
    c.blocks = freeBlocks_.back();
    freeBlocks_.pop_back();
    chunks_.push_back(c);
    // chunks_ grows at the back and shrinks at the front, so this pointer holds until the chunk
    // itself is taken.
    makes_.push_back(&chunks_.back());
    chunkHit_ = c.upto;
    work_.notify_one();
  }
}

}  // namespace logsift
