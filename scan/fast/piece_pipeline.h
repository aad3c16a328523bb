// The log in pieces, read, searched and made into hit blocks on several
// threads, and handed back to the run's thread in log order.
//
// A piece is a stretch of the log's data in a buffer with room before it
// (for the 99 characters a window reaches back) and after it (for the 100
// it reaches on, then the flush's spaces past the data's end). Whoever reads
// a piece fills both margins: a piece read at its offset reads them with
// its data; the run's thread carries the margin before from the piece
// before (a stream) and reads the margin after at its offset (the first
// piece of a file). So a piece, once read, is settled (Piece::lo, hi,
// skip) and searched whole, and waits for no other piece but to be
// handed back in order.
//
// Its stages, each in the hands of one thread:
//   Free       no piece.
//   Reading    its reader's: a search thread reads it at its offset and
//              searches it in the same job; or the run's thread reads it
//              through channel 1 (the first piece, every piece of a stream)
//              and folds it (a-z to A-Z from the log's 201st character on)
//              where its windows reach the fill's characters. Any other
//              piece is kept as the log holds it, and its letters are
//              folded where they are read (`textCase`): by the search and
//              into the blocks.
//   Queued     read by the run's thread; waits for a search thread.
//   Searching  a search thread's: every match position in [lo, hi) but
//              skip, up to the shape's `hitsPerTurn` hits. A piece of dense
//              hits is then folded whole. Its data change no more.
//   Searched   its hits known: the search threads make their blocks, in
//              chunks of at most `chunkHits`, into block buffers taken in
//              log order from a fixed pool. Waits for the run's thread.
//   Emitting   the run's thread's: it reads the piece again where its
//              reader ran short of memory, or takes the bytes before it
//              where its read met the log's end before its data, counts
//              the hits, has each chunk written, searches on past
//              `hitsPerTurn` hits (or the whole piece, where the search
//              thread could not), and gives the piece back (Free).
// ("A search thread" is any thread that takes the job, the run's thread
// among them.) The only ways on: Free -> Reading -> Searched (read at its
// offset) or Reading -> Queued -> Searching -> Searched; Searched ->
// Emitting -> Free. Debug builds assert each step.
//
// Threads. The run's thread calls every public member but `giveBack`,
// which the writer thread calls; the search threads run `work` only.
// Whenever the run's thread waits for a piece or a chunk it takes a job
// itself, as a search thread does, so that the scan runs on any number of
// search threads, none included. The stages, chunks and pool are guarded
// by `mutex_`. A piece's buffer and hits belong to the thread whose stage
// it is in; from Searched on, its makers and the run's thread only read
// them. A block buffer belongs to its maker and then to the run's thread
// and the writer.
//
// A search thread recovers from nothing but the lack of memory, by leaving
// its job to the run's thread, which holds room of its own for it; any
// other exception is the failure of the piece or chunk at hand, raised on
// the run's thread in its turn.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/helper_thread.h"
#include "platform/large_buffer.h"
#include "scan/fast/block_buffer.h"
#include "scan/fast/fixed_queue.h"
#include "scan/fast/keyword_matcher.h"
#include "scan/fast/piece_edges.h"
#include "textio/record_reader.h"

namespace logsift {

struct Piece {
  // A block of the file's 512-byte grid on each side: the margins are read
  // in whole blocks, as the byte reader reads, so that a block it would be
  // refused is refused to them too.
  static constexpr size_t kBefore = 512;
  static constexpr size_t kAfter = 512;
  static_assert(kBefore >= kBeforeMatch && kAfter >= kFromMatch + 64);

  uint64_t index = 0;
  uint64_t start = 0;   // the log index of the data's first byte
  size_t length = 0;    // data bytes
  size_t owned = 0;     // this piece's match positions are [start, start + owned)
  DataEnd::Kind end = DataEnd::Kind::Unknown;  // what its reading met at start + length
  int readError = 0;    // with a Stop end: the refusal
  // Its successor begins before its data's end, with a copy of its last
  // bytes: those after them had not arrived.
  bool cut = false;
  // Its letters folded as the window holds them, or to be read folded.
  TextCase textCase = TextCase::kAsWindowed;
  // The match positions to search, as buffer indices, and where the search
  // goes on (past hitsPerTurn hits).
  size_t lo = 0, hi = 0, skip = SIZE_MAX, resume = 0;
  std::vector<Hit> hits;
  // Its reader ran short of memory: the run's thread reads it again.
  bool unread = false;
  // Its reading met the data's end before its own data (the log was cut
  // under the run): the bytes before it are the piece before's, which the
  // run's thread puts in its margin, then searches it.
  bool lostBefore = false;
  // What its reading or search threw that no one can recover from: the
  // run's thread raises it in the piece's turn, after the pieces before it.
  std::exception_ptr failure;
  uint8_t* buffer = nullptr;  // kBefore, the data, kAfter

  uint8_t* data() { return buffer + kBefore; }
  const uint8_t* data() const { return buffer + kBefore; }
  // The window of the hit at buffer index `position`, as the window holds
  // it: in the piece, or folded into `room`.
  const uint8_t* window(size_t position, uint8_t (&room)[kWindowLength]) const;
  // Its match positions, once read: `after` is what is known of the data's
  // end past its own data (where its own reading met none).
  void settle(DataEnd after);
};

// A run of one piece's hits whose blocks are made in one block buffer.
struct Chunk {
  uint64_t piece = 0;
  size_t from = 0, upto = 0;  // indices into the piece's hits
  BlockBuffer* blocks = nullptr;
  bool made = false;
  bool failed = false;  // its maker ran short of memory: the run's thread makes them
  std::exception_ptr failure;  // what its maker threw otherwise
};

class PiecePipeline {
 public:
  struct Shape {
    int threads = 0;         // search threads besides the run's, at the most
    size_t pieceBytes = 0;   // data room of each piece
    int pieces = 0;          // pieces in flight at once
    size_t hitsPerTurn = 0;  // hits a search finds before it hands the piece on
    int blockBuffers = 0;    // the pool
    size_t chunkHits = 0;    // hits per chunk; each block buffer holds that many
    bool withScreen = false; // block buffers make the screen text too
  };
  // Where search threads read the log, when they do: the reader's
  // at-offset face, the piece of index k (k >= 1) starting at k * pieceBytes.
  struct Source {
    const RecordReader* log = nullptr;
  };

  // Takes all its memory now: throws std::bad_alloc, and then nothing runs.
  PiecePipeline(const KeywordMatcher& matcher, const std::vector<std::string>& keywords, Shape shape);
  ~PiecePipeline();
  PiecePipeline(const PiecePipeline&) = delete;
  PiecePipeline& operator=(const PiecePipeline&) = delete;

  // Starts the search threads, as many as the system gives up to
  // shape().threads; returns how many run.
  int startThreads();
  const Shape& shape() const { return shape_; }
  // The room for the searches the run's thread makes, its own included.
  std::vector<uint32_t>& runThreadSpaces() { return scratch_.back(); }

  // The free piece for the next index, for the run's thread to read into;
  // null while that piece's room is still taken.
  Piece* pieceToRead();
  // Its reading done and the piece settled: a search thread searches it.
  void finishRead(Piece* piece);
  // The run's thread reads an emitted piece that its reader left unread;
  // false when a request cut the wait short: the requests first, then again.
  bool readLeftOver(Piece* piece);
  // The run's thread puts in the margin of an emitted piece that lost it
  // the last bytes of the piece it released before.
  void takeBytesBefore(Piece* piece);
  // From the next piece on, search threads read the pieces at offsets.
  void readAt(Source source);

  // The next piece in log order once it is searched, or null after about
  // `milliseconds` (so that the caller can take requests), meanwhile doing
  // jobs.
  Piece* ready(int milliseconds);
  // Whether the next piece in log order is searched, without waiting and
  // without doing any job: the run's thread, reading a stream, hands it on
  // as soon as it is.
  bool nextSearched() const;
  // The next chunk once its blocks are made, or null after waiting, the
  // same way. The chunks of the piece being emitted come first, in order.
  const Chunk* made(int milliseconds);
  // The run's thread is done with the chunk (its block buffer is the
  // writer's until given back, once written) and with the piece.
  void takeChunk();
  void giveBack(const BlockBuffer* blocks);
  void release(Piece* piece);

 private:
  enum class Stage : uint8_t { Free, Reading, Queued, Searching, Searched, Emitting };
  struct Slot {
    Piece piece;
    Stage stage = Stage::Free;
  };
  struct Job {
    enum class Kind : uint8_t { ReadAndSearch, Search, Make } kind = Kind::Search;
    Slot* slot = nullptr;
    Chunk* chunk = nullptr;
  };

  // Under mutex_: the one way a slot's stage changes.
  static void advance(Slot& slot, Stage to);
  Slot* slotFor(uint64_t index);
  static bool searched(const Slot& s) { return s.stage == Stage::Searched || s.stage == Stage::Emitting; }
  Slot& takeSlot();
  void work(std::vector<uint32_t>& spaces);
  // Under mutex_: a job if there is one, or, with `wait`, once there is
  // one; false when there is none to wait for (or the pipeline stops).
  bool takeJob(std::unique_lock<std::mutex>& lock, Job& job, bool wait);
  // Called and returns under mutex_, which it leaves while it works.
  void runJob(std::unique_lock<std::mutex>& lock, const Job& job, std::vector<uint32_t>& spaces);
  // For the run's thread: until `done` holds, jobs, or a wait when there
  // is none, for about `milliseconds` in all; whether it holds.
  template <class Done>
  bool helpUntil(std::unique_lock<std::mutex>& lock, int milliseconds, Done done);
  // False when a wait of the run's thread gave up for a request: the piece
  // is still to be read.
  bool readPiece(Piece& piece);
  void search(Piece& piece, std::vector<uint32_t>& spaces);
  void make(const Piece& piece, Chunk& chunk);
  // Under mutex_.
  void completeSearch(Slot& slot, bool failed);
  void becameReady(const Slot& slot);
  void scheduleChunks();

  const KeywordMatcher& matcher_;
  const std::vector<std::string>& keywords_;
  Shape shape_;
  LargeBuffer buffers_;
  std::vector<Slot> slots_;
  std::vector<std::unique_ptr<BlockBuffer>> pool_;

  mutable std::mutex mutex_;
  std::condition_variable work_;     // for the search threads
  std::condition_variable changed_;  // for the run's thread
  bool stop_ = false;
  Source source_;
  bool positional_ = false;
  uint64_t nextRead_ = 0;
  uint64_t nextEmit_ = 0;
  uint64_t endIndex_ = UINT64_MAX;  // the piece that holds the data's end
  // Sized at the start: nothing here allocates once the scan has begun.
  FixedQueue<Slot*> searches_;
  FixedQueue<Chunk> chunks_;         // scheduled, in log order, not yet taken
  FixedQueue<Chunk*> makes_;
  std::vector<BlockBuffer*> freeBlocks_;
  uint64_t chunkPiece_ = 0;          // where chunks are scheduled next
  size_t chunkHit_ = 0;
  std::vector<std::vector<uint32_t>> scratch_;  // each search thread's, the run's thread's last
  uint8_t lastTail_[Piece::kBefore] = {};  // the run's thread's: the released piece's last bytes
  std::vector<std::unique_ptr<HelperThread>> threads_;
  int started_ = 0;
};

}  // namespace logsift
