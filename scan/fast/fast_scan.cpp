#include "scan/fast/fast_scan.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "base/statement_line.h"
#include "platform/cpu_count.h"
#include "platform/letter_fold.h"
#include "scan/fast/fast_scan_run.h"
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

size_t roundToBlocks(size_t bytes) {
  constexpr size_t kRecord = kDiskRecordBytes;
  return std::max(kRecord, (bytes + kRecord - 1) / kRecord * kRecord);
}

bool poolSuffices(TextIo& io, ScanWindow& w, const std::vector<int>& lengths) {
  StringPool& pool = io.pool;
  auto held = [&](const StrVar& v) { return roomFor(pool.length(v.owner)); };
  int others = pool.liveRoom() - held(w.window) - held(w.current) - held(w.padded);
  return others + scanStepPeak(lengths) <= pool.liveRoom() + pool.freeRoom();
}

}  // namespace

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
