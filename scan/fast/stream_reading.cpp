// A stream's pieces on the run's thread: read on while its bytes are
// there, cut where they stop, the cut piece's last characters carried on
// to the next, and everything found written out before a read that may
// wait.
#include <algorithm>
#include <cstring>

#include "base/statement_line.h"
#include "platform/letter_fold.h"
#include "scan/fast/fast_scan_run.h"

namespace logsift {

namespace {

// From here on a piece's windows reach back to no character of the fill's:
// its letters may all be read folded.
constexpr uint64_t kAllFoldedFrom = kFolded + kBeforeMatch;

}  // namespace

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

}  // namespace logsift
