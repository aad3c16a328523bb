// The run of one fast scan: its state and its steps, which three files
// carry out: fast_scan.cpp (the memory and threads, a plain file's
// reading and the end), stream_reading.cpp (a stream's pieces on the
// run's thread) and hit_emission.cpp (the hits in order, their blocks to
// the writer, the requests). Only those files include this.
//
// Threads: every member belongs to the run's thread but `gatheredBusy_`,
// which the writer thread clears through `written` once it has written a
// gathered buffer; the pipeline and the block output keep their own.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scan/fast/block_output.h"
#include "scan/fast/keyword_matcher.h"
#include "scan/fast/piece_pipeline.h"
#include "scan/keyword_list.h"
#include "scan/scan_options.h"
#include "scan/scan_window.h"
#include "textio/text_io.h"

namespace logsift {

constexpr size_t kFolded = kWindowLength;  // the fill's characters keep their case
// A stream's piece, cut where its bytes stop (it is full, or the next read
// may wait), hands its last characters to the next: those whose windows
// are not yet whole (101, or 100 of the fill's) and the margin before them
// that those windows reach back into.
constexpr size_t kCarry = Piece::kBefore + kFromMatch;

// A read on the run's thread that a request cut short, to be made again
// once the requests are taken.
inline bool interrupted(const RecordReader::Delivered& r) {
  return r.error != 0 && classifyError(r.error) == IoFailure::Interrupted;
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

}  // namespace logsift
