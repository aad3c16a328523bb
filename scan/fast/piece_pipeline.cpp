#include "scan/fast/piece_pipeline.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstring>
#include <new>


namespace logsift {

void Piece::settle(DataEnd after) {
  DataEnd e = after;
  if (end != DataEnd::Kind::Unknown) {
    std::memset(data() + length, ' ', kAfter);  // the flush's spaces
    e = DataEnd{end, start + length, true};
  }
  PieceEdges edges = settleEdges(start, owned, e);
  auto at = [&](uint64_t m) { return static_cast<size_t>(m - start) + kBefore; };
  lo = at(edges.lo);
  hi = at(edges.hi);
  skip = edges.skip == kNoSkip ? SIZE_MAX : at(edges.skip);
  resume = lo;
}

namespace {

// Folding a piece whole costs about what folding the windows of one hit in
// every this many of its bytes does.
constexpr size_t kBytesPerWindowFold = 512;

}  // namespace

const uint8_t* Piece::window(size_t position, uint8_t (&room)[kWindowLength]) const {
  const uint8_t* w = buffer + position - kBeforeMatch;
  if (textCase == TextCase::kAsWindowed) return w;
  std::memcpy(room, w, kWindowLength);
  foldLetters(room, kWindowLength);
  return room;
}

PiecePipeline::PiecePipeline(const KeywordMatcher& matcher, const std::vector<std::string>& keywords, Shape shape)
    : matcher_(matcher), keywords_(keywords), shape_(shape) {
  size_t stride = Piece::kBefore + shape_.pieceBytes + Piece::kAfter;
  buffers_ = LargeBuffer(stride * static_cast<size_t>(shape_.pieces));
  slots_.resize(static_cast<size_t>(shape_.pieces));
  for (size_t i = 0; i < slots_.size(); ++i) {
    Piece& p = slots_[i].piece;
    p.buffer = buffers_.data() + i * stride;
    // A search stops at the first position where it has hitsPerTurn hits,
    // which may add one hit per keyword. Reserved, so touched only as used.
    p.hits.reserve(shape_.hitsPerTurn + keywords.size());
  }
  // Everything a search thread uses, for as many as may start, and for the
  // run's thread.
  scratch_.resize(static_cast<size_t>(shape_.threads) + 1);
  for (auto& spaces : scratch_) spaces.reserve(KeywordMatcher::kSpacesRoom);
  for (int i = 0; i < shape_.threads; ++i) threads_.push_back(std::make_unique<HelperThread>());
  for (int i = 0; i < shape_.blockBuffers; ++i) {
    pool_.push_back(std::make_unique<BlockBuffer>(shape_.chunkHits, shape_.withScreen));
    freeBlocks_.push_back(pool_.back().get());
  }
  // A chunk holds a block buffer from its scheduling until it is written,
  // which may be before the run's thread takes it (one chunk at a time); a
  // piece waits for one search at most.
  chunks_ = FixedQueue<Chunk>(pool_.size() + 1);
  makes_ = FixedQueue<Chunk*>(pool_.size());
  searches_ = FixedQueue<Slot*>(slots_.size());
}

PiecePipeline::~PiecePipeline() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  for (auto& t : threads_) t->join();  // those never started return at once
}

int PiecePipeline::startThreads() {
  while (started_ < shape_.threads) {
    HelperThread& thread = *threads_[started_];
    std::vector<uint32_t>& spaces = scratch_[started_];
    if (!thread.start([this, &spaces] { work(spaces); })) break;
    ++started_;
  }
  return started_;
}

void PiecePipeline::advance(Slot& slot, Stage to) {
  [[maybe_unused]] auto allowed = [](Stage from, Stage next) {
    switch (next) {
      case Stage::Reading: return from == Stage::Free;
      case Stage::Queued: return from == Stage::Reading;
      case Stage::Searching: return from == Stage::Queued;
      case Stage::Searched: return from == Stage::Reading || from == Stage::Searching;
      case Stage::Emitting: return from == Stage::Searched;
      case Stage::Free: return from == Stage::Emitting;
    }
    return false;
  };
  assert(allowed(slot.stage, to));
  slot.stage = to;
}

PiecePipeline::Slot* PiecePipeline::slotFor(uint64_t index) {
  Slot& s = slots_[index % slots_.size()];
  return s.stage != Stage::Free && s.piece.index == index ? &s : nullptr;
}

// The slot of the next piece to read, once it is free.
PiecePipeline::Slot& PiecePipeline::takeSlot() {
  Slot& s = slots_[nextRead_ % slots_.size()];
  advance(s, Stage::Reading);
  s.piece.index = nextRead_++;
  s.piece.hits.clear();
  s.piece.unread = false;
  s.piece.lostBefore = false;
  s.piece.failure = nullptr;
  return s;
}

Piece* PiecePipeline::pieceToRead() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (slots_[nextRead_ % slots_.size()].stage != Stage::Free) return nullptr;
  return &takeSlot().piece;
}

void PiecePipeline::finishRead(Piece* piece) {
  std::lock_guard<std::mutex> lock(mutex_);
  Slot& s = *slotFor(piece->index);
  advance(s, Stage::Queued);
  if (piece->end != DataEnd::Kind::Unknown) endIndex_ = std::min(endIndex_, piece->index);
  searches_.push_back(&s);
  work_.notify_one();
}

bool PiecePipeline::readLeftOver(Piece* piece) {
  if (!readPiece(*piece)) return false;
  piece->unread = false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (piece->end != DataEnd::Kind::Unknown) endIndex_ = std::min(endIndex_, piece->index);
  return true;
}

void PiecePipeline::readAt(Source source) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    source_ = source;
    positional_ = true;
  }
  work_.notify_all();
}

template <class Done>
bool PiecePipeline::helpUntil(std::unique_lock<std::mutex>& lock, int milliseconds, Done done) {
  using Steady = std::chrono::steady_clock;
  Steady::time_point until = Steady::now() + std::chrono::milliseconds(milliseconds);
  Job job;
  while (!done()) {
    if (takeJob(lock, job, false)) {
      runJob(lock, job, scratch_.back());
    } else if (changed_.wait_until(lock, until) == std::cv_status::timeout) {
      return done();
    }
  }
  return true;
}

Piece* PiecePipeline::ready(int milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  Slot* s = nullptr;
  if (!helpUntil(lock, milliseconds, [&] {
        s = slotFor(nextEmit_);
        return s != nullptr && s->stage == Stage::Searched;
      }))
    return nullptr;
  advance(*s, Stage::Emitting);
  return &s->piece;
}

bool PiecePipeline::nextSearched() const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Slot& s = slots_[nextEmit_ % slots_.size()];
  return s.stage == Stage::Searched && s.piece.index == nextEmit_;
}

const Chunk* PiecePipeline::made(int milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  bool done = helpUntil(lock, milliseconds, [&] { return !chunks_.empty() && chunks_.front().made; });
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

void PiecePipeline::takeBytesBefore(Piece* piece) {
  std::memcpy(piece->buffer, lastTail_, Piece::kBefore);
  piece->lostBefore = false;
}

void PiecePipeline::release(Piece* piece) {
  // The piece is the run's thread's until it is free again.
  std::memcpy(lastTail_, piece->data() + piece->length - Piece::kBefore, Piece::kBefore);
  std::lock_guard<std::mutex> lock(mutex_);
  Slot& s = *slotFor(piece->index);
  assert(piece->index == nextEmit_);
  advance(s, Stage::Free);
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

void PiecePipeline::work(std::vector<uint32_t>& spaces) {
  std::unique_lock<std::mutex> lock(mutex_);
  Job job;
  while (takeJob(lock, job, true)) runJob(lock, job, spaces);
}

// Each job's end and the taking of the next are one hold of the lock.
void PiecePipeline::runJob(std::unique_lock<std::mutex>& lock, const Job& job, std::vector<uint32_t>& spaces) {
  lock.unlock();
  Piece& p = job.slot->piece;
  bool failed = false;  // for want of memory: the run's thread does it
  std::exception_ptr failure;
  try {
    switch (job.kind) {
      case Job::Kind::ReadAndSearch:
        p.unread = true;
        if (!readPiece(p)) break;
        p.unread = false;
        if (!p.lostBefore) search(p, spaces);
        break;
      case Job::Kind::Search: search(p, spaces); break;
      case Job::Kind::Make: make(p, *job.chunk); break;
    }
  } catch (const std::bad_alloc&) {
    failed = true;
  } catch (...) {
    failure = std::current_exception();
  }
  lock.lock();
  switch (job.kind) {
    case Job::Kind::ReadAndSearch:
      if (!p.unread && p.end != DataEnd::Kind::Unknown) endIndex_ = std::min(endIndex_, p.index);
      [[fallthrough]];
    case Job::Kind::Search:
      p.failure = failure;
      completeSearch(*job.slot, failed || failure || p.unread || p.lostBefore);
      break;
    case Job::Kind::Make:
      job.chunk->failed = failed;
      job.chunk->failure = failure;
      job.chunk->made = true;
      if (job.chunk == &chunks_.front()) changed_.notify_one();
      break;
  }
}

// The job nearest to being written comes first.
bool PiecePipeline::takeJob(std::unique_lock<std::mutex>& lock, Job& job, bool wait) {
  for (;;) {
    if (stop_) return false;
    if (!makes_.empty()) {
      job.kind = Job::Kind::Make;
      job.chunk = makes_.front();
      job.slot = slotFor(job.chunk->piece);
      makes_.pop_front();
      return true;
    }
    if (!searches_.empty()) {
      job.kind = Job::Kind::Search;
      job.slot = searches_.front();
      advance(*job.slot, Stage::Searching);
      searches_.pop_front();
      return true;
    }
    if (positional_ && endIndex_ == UINT64_MAX && slots_[nextRead_ % slots_.size()].stage == Stage::Free) {
      job.kind = Job::Kind::ReadAndSearch;
      job.slot = &takeSlot();
      job.slot->piece.start = job.slot->piece.index * shape_.pieceBytes;
      return true;
    }
    if (!wait) return false;
    work_.wait(lock);
  }
}

// The piece with its margins in one read of whole blocks: its data, the
// block before them and the block after them, which its first and last
// windows reach, up to the data's end, past which come the flush's
// spaces. An end before its own data (met by the piece before, which
// holds it) leaves it empty.
bool PiecePipeline::readPiece(Piece& p) {
  size_t want = Piece::kBefore + shape_.pieceBytes + Piece::kAfter;
  uint64_t from = p.start - Piece::kBefore;
  RecordReader::Delivered r = source_.log->readAt(p.buffer, want, from);
  if (r.error != 0 && classifyError(r.error) == IoFailure::Interrupted) return false;
  DataEnd::Kind end = r.error != 0 ? DataEnd::Kind::Stop : r.ended ? DataEnd::Kind::Flush : DataEnd::Kind::Unknown;
  p.cut = false;
  p.readError = 0;
  p.length = shape_.pieceBytes;
  p.end = DataEnd::Kind::Unknown;
  DataEnd after;
  if (end != DataEnd::Kind::Unknown) {
    std::memset(p.buffer + r.count, ' ', want - r.count);
    p.lostBefore = from + r.count < p.start;
    uint64_t at = std::max(from + r.count, p.start);
    if (at < p.start + shape_.pieceBytes) {
      p.length = static_cast<size_t>(at - p.start);
      p.end = end;
      p.readError = r.error;
    } else {
      after = DataEnd{end, at, false};
    }
  }
  p.owned = p.length;
  // Pieces read at offsets lie past the fill's 200 characters, margins too:
  // every letter is read folded.
  p.textCase = TextCase::kToFold;
  p.settle(after);
  return true;
}

// A piece of dense hits is folded whole once it is searched, before any
// of its blocks is made: folding each block's window on its own would
// cost more.
void PiecePipeline::search(Piece& p, std::vector<uint32_t>& spaces) {
  p.hits.clear();
  p.resume = matcher_.find(p.buffer, p.lo, p.hi, p.skip, shape_.hitsPerTurn, p.hits, spaces, p.textCase);
  if (p.textCase == TextCase::kToFold && p.hits.size() > shape_.pieceBytes / kBytesPerWindowFold) {
    foldLetters(p.buffer, Piece::kBefore + p.length + Piece::kAfter);
    p.textCase = TextCase::kAsWindowed;
  }
}

void PiecePipeline::make(const Piece& p, Chunk& chunk) {
  BlockBuffer& b = *chunk.blocks;
  b.clear();
  uint8_t room[kWindowLength];
  for (size_t i = chunk.from; i < chunk.upto; ++i) {
    const Hit& h = p.hits[i];
    b.add(keywords_[h.slot - 1u], p.window(h.position, room));
  }
}

// A search that could not be made is the run's thread's to make.
void PiecePipeline::completeSearch(Slot& slot, bool failed) {
  Piece& p = slot.piece;
  if (failed) {
    p.hits.clear();
    p.resume = p.lo;
  }
  advance(slot, Stage::Searched);
  becameReady(slot);
  scheduleChunks();
}

void PiecePipeline::becameReady(const Slot& slot) {
  if (slot.piece.index == nextEmit_ && slot.stage == Stage::Searched) changed_.notify_one();
}

// Block buffers go to chunks in log order, so that the chunk the run's
// thread waits for always has one or gets the next that is given back.
void PiecePipeline::scheduleChunks() {
  while (!freeBlocks_.empty() && chunkPiece_ <= endIndex_) {
    Slot* s = slotFor(chunkPiece_);
    if (s == nullptr || !searched(*s)) return;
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
