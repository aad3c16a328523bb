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
// A piece cut where the bytes had not yet arrived hands its last
// characters to the next: the 101 whose windows are not yet whole and the
// margin before them that those windows reach back into.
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
        output_(io, [this](const BlockBuffer* b) { written(b); }) {}

  // Takes memory and threads, with less of both when the system refuses
  // them; false when it refuses even the least, before anything is read.
  bool prepare(const ScanOptions& options, bool positional);
  // The first piece: the fill's 200 characters and what follows them.
  // False when nothing follows, for the statement-by-statement scan.
  bool begin();
  void run();

 private:
  bool tryShape(PiecePipeline::Shape shape);
  void startHelpers();
  void readFromChannel(Piece& p);
  DataEnd readMarginAfter(Piece& p);
  void runPositional();
  void runStream();
  void emitAll();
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
  bool positional_ = false;
  bool writerWanted_ = false;
  std::unique_ptr<PiecePipeline> pipeline_;
  // Blocks the run's thread makes itself, two so that one fills while the
  // other is written.
  BlockBuffer gathered_[2];
  std::atomic<bool> gatheredBusy_[2] = {false, false};  // handed to the writer
  int gathering_ = 0;
  std::vector<Hit> moreHits_;
  Piece* first_ = nullptr;
  uint64_t nextStart_ = 0;
  uint8_t carry_[kCarry];
  bool ended_ = false;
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

// Reads into the piece through channel 1: the bytes left in its buffer,
// then one read of the system. A log that can be read at offsets is read
// on until the piece is full, and the piece's margin after it at its
// offset; from a stream, what has arrived is taken.
void FastScan::readFromChannel(Piece& p) {
  size_t room = pipeline_->shape().pieceBytes;
  size_t from = p.length;
  for (;;) {
    RecordReader::Delivered got = io_.channels.reader(1)->readBulk(p.data() + p.length, room - p.length);
    p.length += got.count;
    if (got.error != 0) {
      p.end = DataEnd::Kind::Stop;
      p.readError = got.error;
    } else if (got.ended) {
      p.end = DataEnd::Kind::Flush;
    }
    if (p.end != DataEnd::Kind::Unknown || p.length == room || !positional_) break;
  }
  uint64_t foldFrom = std::max<uint64_t>(p.start + from, kFolded) - p.start;
  if (foldFrom < p.length) foldLetters(p.data() + foldFrom, p.length - foldFrom);
  p.textCase = TextCase::kAsWindowed;
  p.owned = p.length;
  DataEnd after;
  if (p.end == DataEnd::Kind::Unknown && positional_) {
    after = readMarginAfter(p);
  } else if (p.end == DataEnd::Kind::Unknown) {
    // A stream's next bytes may be long in coming: the windows already
    // whole are tested before the program waits for them.
    p.cut = true;
    p.owned = p.length - kFromMatch;
    std::memcpy(carry_, p.buffer + p.owned, kCarry);
  }
  p.settle(after);
  nextStart_ = p.start + p.owned;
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

bool FastScan::begin() {
  first_ = pipeline_->pieceToRead();
  first_->start = 0;
  first_->length = 0;
  first_->end = DataEnd::Kind::Unknown;
  first_->cut = false;
  auto window = charsOf(io_.pool, w_.window.value());
  std::memcpy(first_->data(), window.data(), window.size());
  first_->length = window.size();
  setCurrentLine(kEndTestLine);  // the end test, whose read of the next block the scan makes
  readFromChannel(*first_);
  return first_->length > window.size();
}

void FastScan::run() {
  if (positional_) {
    runPositional();
  } else {
    runStream();
  }
  writeGathered();
  drainOutput();
  if (readError_ != 0) {
    setCurrentLine(kEndTestLine);  // the end test that would have read the failing block
    io_.channels.raise(1, ChannelTable::BulkFailure{readError_});
  }
  leaveStrings();
}

void FastScan::runPositional() {
  pipeline_->finishRead(first_);
  if (first_->end == DataEnd::Kind::Unknown) {
    // All started before any reads: a thread's start maps its stack, which
    // waits for every page fault under way in the others.
    startHelpers();
    pipeline_->readAt(PiecePipeline::Source{io_.channels.reader(1)});
  }
  emitAll();
}

// Each read's piece is searched, its blocks written and the screen brought
// up to date before the next read, which may wait for bytes to arrive.
void FastScan::runStream() {
  Piece* p = first_;
  if (p->end == DataEnd::Kind::Unknown) startHelpers();
  for (;;) {
    pipeline_->finishRead(p);
    bool last = p->end != DataEnd::Kind::Unknown;
    emitAll();
    if (last) return;
    writeGathered();
    drainOutput();
    output_.assertRunThreadOwns();
    io_.console.flush();
    p = pipeline_->pieceToRead();
    p->start = nextStart_;
    p->end = DataEnd::Kind::Unknown;
    p->cut = false;
    std::memcpy(p->buffer, carry_, kCarry);
    p->length = kCarry - Piece::kBefore;
    setCurrentLine(kEndTestLine);
    readFromChannel(*p);
  }
}

// Every piece read so far, in order, up to the one that holds the end.
void FastScan::emitAll() {
  while (!ended_) {
    Piece* p = nextReady();
    bool last = p->end != DataEnd::Kind::Unknown;
    bool cut = p->cut;
    emit(*p);
    if (last) {
      ended_ = true;
      break;
    }
    if (cut) break;
  }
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
  const RecordReader* log = channels.reader(1);
  bool positional = log->readsAtOffsets();
  // A stream with nothing past the fill in hand: its first window is
  // tested before the program waits for the 201st character, which only
  // the statement-by-statement scan does.
  if (!positional && log->buffered() == 0) {
    scanAndFlush(io, w, keywords);
    return;
  }
  FastScan scan(io, w, keywords, std::move(texts));
  if (!scan.prepare(options, positional) || !scan.begin()) {
    // Short of memory even for the least shape, or a log of 200 characters
    // (one test, then the read that fails): before anything was searched.
    scanAndFlush(io, w, keywords);
    return;
  }
  scan.run();
}

}  // namespace logsift
