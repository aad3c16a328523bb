#include "scan/fast/fast_scan.h"

#include <algorithm>
#include <atomic>
#include <cstring>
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

constexpr size_t kDefaultPieceBytes = size_t{512} << 10;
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
// 128 before them that those windows reach back to.
constexpr size_t kCarry = Piece::kBefore + kFromMatch;

size_t roundToBlocks(size_t bytes) {
  constexpr size_t kRecord = kDiskRecordBytes;
  return std::max(kRecord, (bytes + kRecord - 1) / kRecord * kRecord);
}

// The scan of one log: the pieces on the search threads, their blocks
// through the writer thread, the rest on the run's thread, which alone
// reads the log when it is a stream, takes requests and counts hits.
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
  std::unique_ptr<PiecePipeline> pipeline_;
  // Blocks the run's thread makes itself, two so that one fills while the
  // other is written.
  BlockBuffer gathered_[2];
  std::atomic<bool> gatheredBusy_[2] = {false, false};  // handed to the writer
  int gathering_ = 0;
  std::vector<Hit> moreHits_;
  std::vector<uint32_t> spaces_;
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

// All the memory, and one search thread: the others start once the
// reading has begun, while the first pieces are read.
bool FastScan::tryShape(PiecePipeline::Shape shape) {
  try {
    auto pipeline = std::make_unique<PiecePipeline>(matcher_, texts_, shape);
    for (BlockBuffer& g : gathered_) g = BlockBuffer(shape.chunkHits, shape.withScreen);
    moreHits_.reserve(PiecePipeline::kHitsPerTurn + texts_.size());
    spaces_.reserve((size_t{1} << 16) + 128);  // as the search threads' room
    if (pipeline->startThreads(1) == 0) return false;
    pipeline_ = std::move(pipeline);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The other search threads, as many as the system gives, and the writer
// thread; without it the blocks are written on this one.
void FastScan::startHelpers() {
  pipeline_->startThreads(pipeline_->shape().threads);
  output_.startWriter();
}

bool FastScan::prepare(const ScanOptions& options, bool positional) {
  positional_ = positional;
  int threads = options.threads > 0 ? options.threads : std::min(usableCpuCount(), kMostSearchThreads);
  PiecePipeline::Shape shape;
  shape.pieceBytes = roundToBlocks(options.pieceBytes == 0 ? kDefaultPieceBytes : options.pieceBytes);
  shape.withScreen = io_.console.linesInOnePiece();
  size_t chunkHits = shape.withScreen ? kChunkExtractBytes / BlockBuffer::kLongestBlock : kDisplayChunkHits;
  // Under a memory or thread limit: fewer threads, smaller pieces and
  // chunks, down to one thread with pieces of 64 KiB.
  for (;;) {
    // Twice the threads, so that a thread that is done finds a piece to
    // read while the run's thread is still on an earlier one.
    shape.threads = threads;
    shape.pieces = 2 * threads + 2;
    // Enough for the writer's queue and for the threads making the next.
    shape.blockBuffers = static_cast<int>(BlockOutput::kQueued) + std::min(threads, 4) + 1;
    shape.chunkHits = chunkHits;
    if (tryShape(shape)) break;
    if (threads == 1 && shape.pieceBytes <= (size_t{64} << 10)) return false;
    threads = std::max(1, threads / 2);
    shape.pieceBytes = std::max(shape.pieceBytes / 2, std::min(shape.pieceBytes, size_t{64} << 10));
    chunkHits = std::max<size_t>(16, chunkHits / 2);
  }
  return true;
}

// Reads into the piece through channel 1: the bytes left in its buffer,
// then one read of the system. A log that can be read at offsets is read
// on until the piece is full; from a stream, what has arrived is taken.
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
  p.owned = p.length;
  // A stream's next bytes may be long in coming: the windows already whole
  // are tested before the program waits for them.
  if (p.end == DataEnd::Kind::Unknown && !positional_) {
    p.cut = true;
    p.owned = p.length - kFromMatch;
    std::memcpy(carry_, p.buffer + p.owned, kCarry);
  }
  nextStart_ = p.start + p.owned;
}

bool FastScan::begin() {
  first_ = pipeline_->pieceToRead();
  first_->start = 0;
  first_->length = 0;
  first_->end = DataEnd::Kind::Unknown;
  first_->cut = false;
  first_->carried = false;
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
    pipeline_->readAt(PiecePipeline::Source{io_.channels.reader(1)});
  }
  startHelpers();
  emitAll();
}

// Each read's piece is searched, its blocks written and the screen brought
// up to date before the next read, which may wait for bytes to arrive.
void FastScan::runStream() {
  Piece* p = first_;
  startHelpers();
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
    p->carried = true;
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
  for (size_t done = 0; done < p.hits.size();) {
    const Chunk* c = pipeline_->made(kRequestLookMs);
    if (c == nullptr) {
      takeRequests();
      continue;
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
    p.resume = matcher_.find(p.buffer, p.resume, p.hi, p.skip, PiecePipeline::kHitsPerTurn, moreHits_, spaces_);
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
  g.add(texts_[h.slot - 1u], p.window(h.position));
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
    // Short of memory or threads, or a log of 200 characters (one test,
    // then the read that fails): before anything was searched.
    scanAndFlush(io, w, keywords);
    return;
  }
  scan.run();
}

}  // namespace logsift
