#include "scan/fast/fast_scan.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "base/statement_line.h"
#include "platform/cpu_count.h"
#include "platform/letter_fold.h"
#include "scan/fast/block_output.h"
#include "scan/fast/keyword_matcher.h"
#include "scan/fast/piece_pipeline.h"
#include "scan/fast/pool_room.h"

namespace logsift {

namespace {

// Small enough that a piece is still in the core's cache (512 KiB of L2 on
// the machine measured) when its search follows its read: on 15 CPUs,
// pieces of 128 KiB took 10% less CPU time than pieces of 512 KiB, the
// same on one.
constexpr size_t kDefaultPieceBytes = size_t{128} << 10;
constexpr size_t kLeastPieceBytes = size_t{64} << 10;
// A search hands its piece on after this many hits (the run's thread then
// searches on), so that the blocks of a piece of dense hits are made and
// written while the rest is searched.
constexpr size_t kMostHitsPerTurn = size_t{1} << 14;
// Past eight the threads wait on the memory more than they search: on 15
// CPUs, eight search a log in the page cache 10-20% faster than 15.
constexpr int kMostSearchThreads = 8;
// A chunk's blocks come to at most 256 KiB of extract; on the display,
// drawn line by line, chunks are small, so that requests are taken often.
constexpr size_t kChunkExtractBytes = size_t{256} << 10;
constexpr size_t kDisplayChunkHits = 16;
// How long a wait for the search threads goes before it looks for requests.
constexpr int kRequestLookMs = 10;
constexpr size_t kFolded = kWindowLength;  // the fill's characters keep their case
// From here on a piece's windows reach back to no character of the fill's:
// its letters may all be read folded.
constexpr uint64_t kAllFoldedFrom = kFolded + kBeforeMatch;
// A stream's piece, cut where its bytes stop (it is full, or the next read
// may wait), hands its last characters to the next: those whose windows
// are not yet whole (101, or 100 of the fill's) and the margin before them
// that those windows reach back into.
constexpr size_t kCarry = Piece::kBefore + kFromMatch;

// A read on the run's thread that a request cut short, to be made again
// once the requests are taken.
bool interrupted(const RecordReader::Delivered& r) {
  return r.error != 0 && classifyError(r.error) == IoFailure::Interrupted;
}

size_t roundToBlocks(size_t bytes) {
  constexpr size_t kRecord = kDiskRecordBytes;
  return std::max(kRecord, (bytes + kRecord - 1) / kRecord * kRecord);
}

// The scan of one log: the pieces on the search threads and on the run's
// thread whenever it waits, their blocks through the writer thread, the
// rest on the run's thread, which alone reads the log when it is a stream,
// takes requests and counts hits.
class FastScan {
 public:
  FastScan(TextIo& io, ScanWindow& w, KeywordList& keywords, std::vector<std::string> texts)
      : io_(io),
        w_(w),
        keywords_(keywords),
        texts_(std::move(texts)),
        matcher_(texts_),
        log_(*io.channels.reader(1)),
        output_(io, [this](const BlockBuffer* b) { written(b); }) {}

  // Takes memory and threads, with less of both when the system refuses
  // them; false when it refuses even the least, before anything is read.
  bool prepare(const ScanOptions& options, bool positional);
  void run();

 private:
  bool tryShape(PiecePipeline::Shape shape);
  void startHelpers();
  void readFirstPiece(Piece& p);
  DataEnd readMarginAfter(Piece& p);
  void endAtFill(Piece& p);
  void runPositional();
  void runStream();
  void readArrived(Piece& p);
  void readOnce(Piece& p);
  void handOn(Piece& p, bool cut);
  Piece* nextPiece();
  void writeOutBeforeWaiting();
  void emitAll();
  void emitHandedOn();
  void emitSearched();
  void emitNext();
  void emit(Piece& p);
  void gather(const Piece& p, const Hit& h);
  void writeGathered();
  void write(const BlockBuffer& blocks);
  void drainOutput();
  // On the thread that wrote it: the block buffer is free again.
  void written(const BlockBuffer* blocks);
  void takeRequests();
  Piece* nextReady();
  void leaveStrings();

  TextIo& io_;
  ScanWindow& w_;
  KeywordList& keywords_;
  std::vector<std::string> texts_;
  KeywordMatcher matcher_;
  RecordReader& log_;
  bool positional_ = false;
  bool writerWanted_ = false;
  bool helpersStarted_ = false;
  std::unique_ptr<PiecePipeline> pipeline_;
  // Blocks the run's thread makes itself, two so that one fills while the
  // other is written.
  BlockBuffer gathered_[2];
  std::atomic<bool> gatheredBusy_[2] = {false, false};  // handed to the writer
  int gathering_ = 0;
  std::vector<Hit> moreHits_;
  Piece* first_ = nullptr;
  // A stream's pieces: those handed to the search and those emitted, where
  // the next begins, its carry, and where the current one's unfolded bytes
  // begin.
  uint64_t handedOn_ = 0;
  uint64_t emitted_ = 0;
  uint64_t nextStart_ = 0;
  uint8_t carry_[kCarry];
  size_t carried_ = 0;
  size_t readFrom_ = 0;
  bool ended_ = false;
  // The data end right after the fill: its window tested, the read of the
  // 201st character fails.
  bool endsAtFill_ = false;
  int readError_ = 0;
  uint8_t lastByte_ = 0;
  // Last, so that its thread stops first: it may be writing a block buffer
  // of the pipeline's or of this thread's.
  BlockOutput output_;
};

// All the memory; the threads start once the log proves longer than its
// first piece.
bool FastScan::tryShape(PiecePipeline::Shape shape) {
  try {
    auto pipeline = std::make_unique<PiecePipeline>(matcher_, texts_, shape);
    for (BlockBuffer& g : gathered_) g = BlockBuffer(shape.chunkHits, shape.withScreen);
    moreHits_.reserve(shape.hitsPerTurn + texts_.size());
    pipeline_ = std::move(pipeline);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The search threads, as many as the system gives (the run's thread does
// what none takes), and the writer thread where it is wanted; without it,
// as for a log of one piece, the blocks are written on the run's thread.
void FastScan::startHelpers() {
  if (helpersStarted_) return;
  helpersStarted_ = true;
  pipeline_->startThreads();
  if (writerWanted_) output_.startWriter();
}

bool FastScan::prepare(const ScanOptions& options, bool positional) {
  positional_ = positional;
  int searchers = options.threads > 0 ? options.threads : std::min(usableCpuCount(), kMostSearchThreads);
  // On one CPU the run's thread writes the blocks itself: a writer thread
  // would only take turns with it.
  writerWanted_ = searchers > 1;
  // The run's thread searches too, whenever it waits.
  int helpers = searchers - 1;
  PiecePipeline::Shape shape;
  shape.pieceBytes = roundToBlocks(options.pieceBytes == 0 ? kDefaultPieceBytes : options.pieceBytes);
  shape.withScreen = io_.console.linesInOnePiece();
  size_t chunkHits = shape.withScreen ? kChunkExtractBytes / BlockBuffer::kLongestBlock : kDisplayChunkHits;
  // Under a memory limit: fewer threads, then smaller pieces, and smaller
  // chunks all the way, down to the run's thread alone with two pieces of
  // 64 KiB and two block buffers of the least chunks.
  for (;;) {
    bool least = helpers == 0 && shape.pieceBytes <= kLeastPieceBytes && chunkHits <= kDisplayChunkHits;
    // Twice the searchers, so that a thread that is done finds a piece to
    // read while the run's thread is still on an earlier one.
    shape.threads = helpers;
    shape.pieces = least ? 2 : 2 * (helpers + 1) + 2;
    shape.hitsPerTurn = std::min(kMostHitsPerTurn, shape.pieceBytes / 32);
    // Enough for the writer's queue and for the threads making the next.
    shape.blockBuffers = least ? 2 : static_cast<int>(BlockOutput::kQueued) + std::min(helpers + 1, 4) + 1;
    shape.chunkHits = chunkHits;
    if (tryShape(shape)) break;
    if (least) return false;
    if (helpers > 0) {
      helpers /= 2;
    } else {
      shape.pieceBytes = std::max(shape.pieceBytes / 2, std::min(shape.pieceBytes, kLeastPieceBytes));
    }
    chunkHits = std::max(kDisplayChunkHits, chunkHits / 2);
  }
  return true;
}

// The first piece of a plain file through channel 1: the fill's
// characters, the bytes left in the channel's buffer, then reads of the
// system until the piece is full, and the piece's margin after it, read at
// its offset.
void FastScan::readFirstPiece(Piece& p) {
  size_t room = pipeline_->shape().pieceBytes;
  while (p.end == DataEnd::Kind::Unknown && p.length < room) {
    RecordReader::Delivered got = log_.readBulk(p.data() + p.length, room - p.length);
    p.length += got.count;
    if (got.error != 0) {
      p.end = DataEnd::Kind::Stop;
      p.readError = got.error;
    } else if (got.ended) {
      p.end = DataEnd::Kind::Flush;
    }
  }
  if (p.length > kFolded) foldLetters(p.data() + kFolded, p.length - kFolded);
  p.textCase = TextCase::kAsWindowed;
  p.owned = p.length;
  endAtFill(p);
  DataEnd after;
  if (p.end == DataEnd::Kind::Unknown) after = readMarginAfter(p);
  p.settle(after);
}

// A log of exactly 200 characters: the statement-by-statement scan tests
// the fill's window and fails reading the next character, with no flush.
void FastScan::endAtFill(Piece& p) {
  if (p.end == DataEnd::Kind::Unknown || p.start + p.length != kWindowLength) return;
  endsAtFill_ = true;
  p.end = DataEnd::Kind::Stop;
}

// The bytes after a full piece that its last windows reach, read at their
// offset as the search threads read theirs, the flush's spaces past the
// data's end; what is known of that end.
DataEnd FastScan::readMarginAfter(Piece& p) {
  const RecordReader& log = *io_.channels.reader(1);
  uint8_t* margin = p.data() + p.length;
  uint64_t at = p.start + p.length;
  RecordReader::Delivered r;
  while (interrupted(r = log.readAt(margin, Piece::kAfter, at))) {
    takeRequests();
    setCurrentLine(kEndTestLine);
  }
  std::memset(margin + r.count, ' ', Piece::kAfter - r.count);
  foldLetters(margin, r.count);  // past the fill's characters: a piece is at least 512 bytes
  if (r.error == 0 && !r.ended) return DataEnd{};
  return DataEnd{r.error != 0 ? DataEnd::Kind::Stop : DataEnd::Kind::Flush, at + r.count, false};
}

void FastScan::run() {
  first_ = pipeline_->pieceToRead();
  first_->start = 0;
  first_->end = DataEnd::Kind::Unknown;
  first_->cut = false;
  auto window = charsOf(io_.pool, w_.window.value());
  std::memcpy(first_->data(), window.data(), window.size());
  first_->length = window.size();
  setCurrentLine(kEndTestLine);  // the end test, whose read of the next block the scan makes
  if (positional_) {
    runPositional();
  } else {
    runStream();
  }
  writeGathered();
  drainOutput();
  if (endsAtFill_) {
    beginLine(kReadLine);
    if (readError_ != 0) io_.channels.raise(1, ChannelTable::BulkFailure{readError_});
    io_.channels.readFixed(1, 1);  // at the data's end: 62, as that read fails
  }
  if (readError_ != 0) {
    setCurrentLine(kEndTestLine);  // the end test that would have read the failing block
    io_.channels.raise(1, ChannelTable::BulkFailure{readError_});
  }
  leaveStrings();
}

void FastScan::runPositional() {
  readFirstPiece(*first_);
  pipeline_->finishRead(first_);
  if (first_->end == DataEnd::Kind::Unknown) {
    // All started before any reads: a thread's start maps its stack, which
    // waits for every page fault under way in the others.
    startHelpers();
    pipeline_->readAt(PiecePipeline::Source{&log_});
  }
  emitAll();
}

// A stream is read on this thread as long as its bytes are there, in
// pieces that the search threads search meanwhile, each cut where it is
// full; where the next read may wait, the piece is cut where its bytes
// stop, and every window they complete is tested and its blocks written,
// and the screen brought up to date, before that read.
void FastScan::runStream() {
  Piece* p = first_;
  readFrom_ = first_->length;
  const size_t room = pipeline_->shape().pieceBytes;
  for (;;) {
    readArrived(*p);
    if (p->end != DataEnd::Kind::Unknown) {
      handOn(*p, false);
      emitAll();
      return;
    }
    bool waits = p->length < room;
    // A piece of its carry alone has no window of its own yet.
    if (!waits || p->start == 0 || p->length > kFromMatch) {
      handOn(*p, true);
      startHelpers();
      p = nextPiece();
    }
    if (waits) {
      writeOutBeforeWaiting();
      readOnce(*p);
    } else {
      emitSearched();
    }
  }
}

// Reads on while bytes are there: until the piece is full, the data end
// or a refusal is met, or the next read may wait.
void FastScan::readArrived(Piece& p) {
  size_t room = pipeline_->shape().pieceBytes;
  while (p.end == DataEnd::Kind::Unknown && p.length < room && !log_.nextReadMayWait()) readOnce(p);
}

// One read into the piece, which may wait for bytes to come; the requests
// before it, and after a signal's cut, with every block handed on written
// first (the writer thread may hold the console meanwhile: the reader
// takes none itself).
void FastScan::readOnce(Piece& p) {
  size_t room = pipeline_->shape().pieceBytes;
  for (;;) {
    takeRequests();
    RecordReader::Delivered got =
        log_.readBulk(p.data() + p.length, room - p.length, RecordReader::Requests::ToCaller);
    p.length += got.count;
    if (interrupted(got)) continue;
    if (got.error != 0) {
      p.end = DataEnd::Kind::Stop;
      p.readError = got.error;
    } else if (got.ended) {
      p.end = DataEnd::Kind::Flush;
    }
    return;
  }
}

// The piece to the search threads: whole, with the data's end, or cut
// where its bytes stop, its last characters carried on to the next piece.
// Its letters are folded here where its windows reach the fill's
// characters, which keep their case; elsewhere where they are read.
void FastScan::handOn(Piece& p, bool cut) {
  if (p.start >= kAllFoldedFrom) {
    p.textCase = TextCase::kToFold;
  } else {
    uint64_t from = std::max<uint64_t>(p.start + readFrom_, kFolded) - p.start;
    if (from < p.length) foldLetters(p.data() + from, p.length - from);
    p.textCase = TextCase::kAsWindowed;
  }
  endAtFill(p);
  p.owned = p.length;
  if (cut) {
    // The statement-by-statement scan tests a window once the character
    // after it is there, and the fill's window before it reads on.
    p.cut = true;
    p.owned = p.length > kFromMatch ? p.length - kFromMatch : 0;
    if (p.start == 0) p.owned = std::max<size_t>(p.owned, kFirstMatchPosition + 1);
    carried_ = Piece::kBefore + p.length - p.owned;
    std::memcpy(carry_, p.buffer + p.owned, carried_);
    nextStart_ = p.start + p.owned;
  }
  p.settle(DataEnd{});
  pipeline_->finishRead(&p);
  ++handedOn_;
}

// The next piece to read into, with the carry of the one before; while
// its room is still taken, the pieces before it are emitted.
Piece* FastScan::nextPiece() {
  Piece* p;
  while ((p = pipeline_->pieceToRead()) == nullptr) emitNext();
  p->start = nextStart_;
  p->end = DataEnd::Kind::Unknown;
  p->cut = false;
  p->readError = 0;
  std::memcpy(p->buffer, carry_, carried_);
  p->length = carried_ - Piece::kBefore;
  readFrom_ = p->length;
  return p;
}

// Before a read that may wait: the blocks of every window handed on, the
// extract's whole records, the screen text.
void FastScan::writeOutBeforeWaiting() {
  emitHandedOn();
  writeGathered();
  drainOutput();
  output_.assertRunThreadOwns();
  io_.console.flush();
}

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

// The window, the character read last and the padded keyword as the
// flush leaves them.
void FastScan::leaveStrings() {
  StringPool& pool = io_.pool;
  assign(pool, w_.window, Str::constant(std::string(kWindowLength, ' ')));
  uint8_t last = foldLetter(lastByte_);
  assign(pool, w_.current, makeTemp(pool, {&last, 1}));
  if (!texts_.empty()) {
    std::string padded = " " + texts_.back() + " ";
    assign(pool, w_.padded, makeTemp(pool, {reinterpret_cast<const uint8_t*>(padded.data()), padded.size()}));
  }
}

bool poolSuffices(TextIo& io, ScanWindow& w, const std::vector<int>& lengths) {
  StringPool& pool = io.pool;
  auto held = [&](const StrVar& v) { return roomFor(pool.length(v.owner)); };
  int others = pool.liveRoom() - held(w.window) - held(w.current) - held(w.padded);
  return others + scanStepPeak(lengths) <= pool.liveRoom() + pool.freeRoom();
}

}  // namespace

void fastScanAndFlush(TextIo& io, ScanWindow& w, KeywordList& keywords, const ScanOptions& options) {
  ChannelTable& channels = io.channels;
  bool fastScanMayRun = !options.reference && channels.isBufferedDisk(1) && channels.isBufferedDisk(2) &&
                        channels.find(1)->mode == kModeInput && channels.find(2)->mode == kModeOutput &&
                        io.pool.length(w.window.owner) == ScanWindow::kLength;
  std::vector<std::string> texts;
  std::vector<int> lengths;
  if (fastScanMayRun) {
    for (int j = 1; j <= keywords.count(); ++j) {
      texts.push_back(toStdString(io.pool, keywords.keyword(j).value()));
      lengths.push_back(static_cast<int>(texts.back().size()));
    }
  }
  if (!fastScanMayRun || !poolSuffices(io, w, lengths)) {
    scanAndFlush(io, w, keywords);
    return;
  }
  bool positional = channels.reader(1)->readsAtOffsets();
  FastScan scan(io, w, keywords, std::move(texts));
  if (!scan.prepare(options, positional)) {
    // Short of memory even for the least shape: before anything was read.
    scanAndFlush(io, w, keywords);
    return;
  }
  scan.run();
}

}  // namespace logsift
