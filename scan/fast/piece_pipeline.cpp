#include "scan/fast/piece_pipeline.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstring>


namespace logsift {

namespace {

// Room for more positions than the matcher gathers at a time, so that a
// search allocates nothing.
constexpr size_t kSpacesRoom = (size_t{1} << 16) + 128;
// A piece's search before its join stops this far before the last window
// its data complete, so that the matcher, which reads up to 101 bytes past
// the positions it searches, never reaches the margin a join writes.
constexpr size_t kSeamSlack = 64;

}  // namespace

PiecePipeline::PiecePipeline(const KeywordMatcher& matcher, const std::vector<std::string>& keywords, Shape shape)
    : matcher_(matcher), keywords_(keywords), shape_(shape) {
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
  // Everything a search thread uses, for as many as may start.
  scratch_.resize(static_cast<size_t>(shape_.threads));
  for (auto& spaces : scratch_) spaces.reserve(kSpacesRoom);
  for (int i = 0; i < shape_.threads; ++i) threads_.push_back(std::make_unique<HelperThread>());
  for (int i = 0; i < shape_.blockBuffers; ++i) {
    pool_.push_back(std::make_unique<BlockBuffer>(shape_.chunkHits, shape_.withScreen));
    freeBlocks_.push_back(pool_.back().get());
  }
}

PiecePipeline::~PiecePipeline() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  for (auto& t : threads_) t->join();  // those never started return at once
}

int PiecePipeline::startThreads(int count) {
  while (started_ < std::min(count, shape_.threads)) {
    HelperThread& thread = *threads_[started_];
    std::vector<uint32_t>& spaces = scratch_[started_];
    if (!thread.start([this, &spaces] { work(spaces); })) break;
    ++started_;
  }
  return started_;
}

PiecePipeline::Slot* PiecePipeline::slotFor(uint64_t index) {
  Slot& s = slots_[index % slots_.size()];
  return s.taken && s.piece.index == index ? &s : nullptr;
}

bool PiecePipeline::readyForEmission(const Slot& s) const {
  return s.read && s.searched && s.beforeReady && s.settled && s.seamDone;
}

Piece* PiecePipeline::pieceToRead() {
  std::lock_guard<std::mutex> lock(mutex_);
  Slot& s = slots_[nextRead_ % slots_.size()];
  if (s.taken) return nullptr;
  s = Slot{std::move(s.piece)};
  s.taken = true;
  s.piece.index = nextRead_++;
  return &s.piece;
}

void PiecePipeline::finishRead(Piece* piece) {
  bool settled = setSearch(*piece);
  std::lock_guard<std::mutex> lock(mutex_);
  Slot& s = *slotFor(piece->index);
  completeRead(s, settled);
  searches_.push_back(&s);
  work_.notify_one();
}

void PiecePipeline::readAt(Source source) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    source_ = source;
    positional_ = true;
  }
  work_.notify_all();
}

Piece* PiecePipeline::ready(int milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  Slot* s = nullptr;
  changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] {
    s = slotFor(nextEmit_);
    return s != nullptr && readyForEmission(*s);
  });
  if (s == nullptr || !readyForEmission(*s)) return nullptr;
  s->emitting = true;
  return &s->piece;
}

const Chunk* PiecePipeline::made(int milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  bool done = changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                [&] { return !chunks_.empty() && chunks_.front().made; });
  return done ? &chunks_.front() : nullptr;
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
  scheduleChunks();
}

void PiecePipeline::release(Piece* piece) {
  std::lock_guard<std::mutex> lock(mutex_);
  Slot& s = *slotFor(piece->index);
  assert(s.emitting && piece->index == nextEmit_);
  s.taken = false;
  ++nextEmit_;
  // Every chunk of the piece was taken: the scheduling passes it.
  if (chunkPiece_ <= piece->index) {
    chunkPiece_ = piece->index + 1;
    chunkHit_ = 0;
  }
  scheduleChunks();
  if (Slot* next = slotFor(nextEmit_)) becameReady(*next);
  if (positional_) work_.notify_one();  // the piece's room may be read into
}

// Each job's end and the taking of the next are one hold of the lock.
void PiecePipeline::work(std::vector<uint32_t>& spaces) {
  std::unique_lock<std::mutex> lock(mutex_);
  Job job;
  while (takeJob(lock, job)) {
    lock.unlock();
    Piece& p = job.slot->piece;
    bool settled = false;
    bool failed = false;
    size_t hitsBefore = p.hits.size();
    if (job.kind == Job::Kind::ReadAndSearch) {
      readPiece(p);
      settled = setSearch(p);
    }
    try {
      switch (job.kind) {
        case Job::Kind::Make: make(p, *job.chunk); break;
        case Job::Kind::SearchSeam:
          p.resume = matcher_.find(p.buffer, p.resume, p.hi, p.skip, kHitsPerTurn, p.hits, spaces);
          break;
        default: search(p, spaces); break;
      }
    } catch (...) {
      failed = true;  // the run's thread does the work itself
    }
    lock.lock();
    switch (job.kind) {
      case Job::Kind::ReadAndSearch:
        completeRead(*job.slot, settled);
        completeSearch(*job.slot, failed);
        break;
      case Job::Kind::Search: completeSearch(*job.slot, failed); break;
      case Job::Kind::SearchSeam:
        // A failed seam search is the run's thread's to do again.
        if (failed) p.hits.resize(hitsBefore);
        job.slot->seamDone = true;
        becameReady(*job.slot);
        scheduleChunks();
        break;
      case Job::Kind::Make:
        job.chunk->failed = failed;
        job.chunk->made = true;
        if (job.chunk == &chunks_.front()) changed_.notify_one();
        break;
    }
  }
}

// The job nearest to being written comes first.
bool PiecePipeline::takeJob(std::unique_lock<std::mutex>& lock, Job& job) {
  for (;;) {
    if (stop_) return false;
    if (!makes_.empty()) {
      job.kind = Job::Kind::Make;
      job.chunk = makes_.front();
      job.slot = slotFor(job.chunk->piece);
      makes_.pop_front();
      return true;
    }
    if (!seams_.empty()) {
      job.kind = Job::Kind::SearchSeam;
      job.slot = seams_.front();
      seams_.pop_front();
      return true;
    }
    if (!searches_.empty()) {
      job.kind = Job::Kind::Search;
      job.slot = searches_.front();
      searches_.pop_front();
      return true;
    }
    Slot& s = slots_[nextRead_ % slots_.size()];
    if (positional_ && endIndex_ == UINT64_MAX && !s.taken) {
      s = Slot{std::move(s.piece)};
      s.taken = true;
      s.piece.index = nextRead_++;
      s.piece.start = s.piece.index * shape_.pieceBytes;
      job.kind = Job::Kind::ReadAndSearch;
      job.slot = &s;
      return true;
    }
    work_.wait(lock);
  }
}

void PiecePipeline::readPiece(Piece& p) {
  RecordReader::Delivered r = source_.log->readAt(p.data(), shape_.pieceBytes, p.start);
  p.length = r.count;
  p.owned = r.count;
  p.end = r.error != 0 ? DataEnd::Kind::Stop : r.ended ? DataEnd::Kind::Flush : DataEnd::Kind::Unknown;
  p.readError = r.error;
  p.cut = false;
  p.carried = false;
  // Pieces read at offsets start after the fill's 200 characters.
  foldLetters(p.data(), p.length);
}

// A piece that holds the data's end, or whose following bytes had not
// arrived, is settled at once and searched whole, but for its skip, which
// the run's thread passes over; any other is searched short of its seam.
// Its own bytes alone decide this.
bool PiecePipeline::setSearch(Piece& p) {
  if (p.end != DataEnd::Kind::Unknown || p.cut) {
    std::memset(p.data() + p.length, ' ', Piece::kAfter);  // the flush's spaces
    DataEnd end;
    if (p.end != DataEnd::Kind::Unknown) end = DataEnd{p.end, p.start + p.length, true};
    settleEdgesOf(p, end);
    p.searchTo = p.hi;
    p.searchSkip = p.skip;
    return true;
  }
  uint64_t lo = std::max(p.start, kFirstMatchPosition);
  uint64_t bulk = p.length > kFromMatch + kSeamSlack ? p.start + p.length - kFromMatch - kSeamSlack : p.start;
  p.lo = static_cast<size_t>(lo - p.start) + Piece::kBefore;
  p.searchTo = static_cast<size_t>(std::max(bulk, lo) - p.start) + Piece::kBefore;
  p.searchSkip = SIZE_MAX;
  return false;
}

void PiecePipeline::search(Piece& p, std::vector<uint32_t>& spaces) {
  p.hits.clear();
  p.resume = matcher_.find(p.buffer, p.lo, p.searchTo, p.searchSkip, kHitsPerTurn, p.hits, spaces);
}

void PiecePipeline::make(const Piece& p, Chunk& chunk) {
  BlockBuffer& b = *chunk.blocks;
  b.clear();
  for (size_t i = chunk.from; i < chunk.upto; ++i) {
    const Hit& h = p.hits[i];
    b.add(keywords_[h.slot - 1u], p.window(h.position));
  }
}

void PiecePipeline::completeRead(Slot& slot, bool settled) {
  Piece& p = slot.piece;
  slot.read = true;
  slot.settled = settled;
  slot.beforeReady = slot.beforeReady || p.index == 0 || p.carried;
  if (p.end != DataEnd::Kind::Unknown) endIndex_ = std::min(endIndex_, p.index);
  if (p.index > 0) join(p.index - 1);
  join(p.index);
}

void PiecePipeline::completeSearch(Slot& slot, bool failed) {
  Piece& p = slot.piece;
  if (failed) {
    p.hits.clear();
    p.resume = p.lo;
  }
  slot.searched = true;
  queueSeam(slot);
  if (p.index > 0)
    if (Slot* s = slotFor(p.index - 1)) becameReady(*s);
  becameReady(slot);
  if (Slot* s = slotFor(p.index + 1)) becameReady(*s);
  scheduleChunks();
}

// Once a piece is searched and settled, what lies between its search's end
// and its range's is searched on: by a search thread, unless the search
// stopped at kHitsPerTurn hits, when the run's thread goes on.
void PiecePipeline::queueSeam(Slot& slot) {
  const Piece& p = slot.piece;
  if (!slot.searched || !slot.settled || slot.seamQueued) return;
  slot.seamQueued = true;
  // Queued by the search thread that then takes its next job, or along
  // with a search the run's thread queued: no other thread need wake.
  if (p.resume == p.searchTo && p.resume < p.hi) {
    seams_.push_back(&slot);
  } else {
    slot.seamDone = true;
  }
}

// The margins between piece `left` and the next, both read: the next one's
// first bytes after `left`'s data, `left`'s last bytes before the next's.
// No search reads either margin; `left`'s edges are then final.
void PiecePipeline::join(uint64_t left) {
  Slot* a = slotFor(left);
  Slot* b = slotFor(left + 1);
  if (a == nullptr || b == nullptr || !a->read || !b->read || a->settled || left + 1 > endIndex_) return;
  Piece& pa = a->piece;
  Piece& pb = b->piece;
  assert(pa.end == DataEnd::Kind::Unknown && !pa.cut && pa.start + pa.length == pb.start);
  size_t take = std::min(Piece::kAfter, pb.length);
  std::memcpy(pa.data() + pa.length, pb.data(), take);
  std::memset(pa.data() + pa.length + take, ' ', Piece::kAfter - take);
  std::memcpy(pb.buffer, pa.data() + pa.length - Piece::kBefore, Piece::kBefore);
  b->beforeReady = true;
  DataEnd end;
  if (pb.end != DataEnd::Kind::Unknown) end = DataEnd{pb.end, pb.start + pb.length, false};
  // Only the end of its range changes: its search may be reading `lo`.
  PieceEdges e = settleEdges(pa.start, pa.owned, end);
  pa.hi = static_cast<size_t>(e.hi - pa.start) + Piece::kBefore;
  pa.skip = e.skip == kNoSkip ? SIZE_MAX : static_cast<size_t>(e.skip - pa.start) + Piece::kBefore;
  a->settled = true;
  queueSeam(*a);
  becameReady(*a);
  becameReady(*b);
}

void PiecePipeline::settleEdgesOf(Piece& p, DataEnd end) {
  PieceEdges e = settleEdges(p.start, p.owned, end);
  auto at = [&](uint64_t m) { return static_cast<size_t>(m - p.start) + Piece::kBefore; };
  p.lo = at(e.lo);
  p.hi = at(e.hi);
  p.skip = e.skip == kNoSkip ? SIZE_MAX : at(e.skip);
}

void PiecePipeline::becameReady(const Slot& slot) {
  if (slot.piece.index == nextEmit_ && !slot.emitting && readyForEmission(slot)) changed_.notify_one();
}

// Block buffers go to chunks in log order, so that the chunk the run's
// thread waits for always has one or gets the next that is given back.
void PiecePipeline::scheduleChunks() {
  while (!freeBlocks_.empty() && chunkPiece_ <= endIndex_) {
    Slot* s = slotFor(chunkPiece_);
    if (s == nullptr || !readyForEmission(*s)) return;
    const Piece& p = s->piece;
    if (chunkHit_ >= p.hits.size()) {
      if (chunkPiece_ == endIndex_) return;
      ++chunkPiece_;
      chunkHit_ = 0;
      continue;
    }
    Chunk c;
    c.piece = chunkPiece_;
    c.from = chunkHit_;
    c.upto = std::min(p.hits.size(), chunkHit_ + shape_.chunkHits);
    c.blocks = freeBlocks_.back();
    freeBlocks_.pop_back();
    chunks_.push_back(c);
    makes_.push_back(&chunks_.back());
    chunkHit_ = c.upto;
    work_.notify_one();
  }
}

}  // namespace logsift
