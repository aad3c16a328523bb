// The log in pieces, read, searched and made into hit blocks on several
// threads, and handed back to the run's thread in log order.
//
// A piece is a stretch of the log's data in a buffer with room before it
// (the 99 characters a window reaches back, from the piece before) and
// after it (the 100 it reaches on, from the piece after, or the flush's
// spaces past the data's end). Its life:
//   read      by a search thread with readAt where the log can be read at
//             offsets, else by the run's thread through channel 1; folded
//             (a-z to A-Z from the log's 201st character on) at once, after
//             which its data never change;
//   searched  by the thread that read it, or by a search thread when the
//             run's thread read it: every match position whose window lies
//             in its own data, up to kHitsPerTurn hits;
//   joined    with the pieces on both sides once they are read, their
//             bytes copied into its margins; then its last match positions
//             (its seam), and the data's end if it lies just after it, are
//             known: settleEdges gives them, and a search thread searches
//             the seam. A piece that holds the data's end, or whose
//             following bytes had not arrived, needs no join after it and
//             is searched whole;
//   made      its hits' blocks, in chunks of at most `chunkHits`, into
//             block buffers taken in log order from a fixed pool, by the
//             search threads;
//   emitted   by the run's thread, which counts the hits, has each chunk
//             written, searches on past kHitsPerTurn hits and gives the
//             piece back.
//
// Threads. The run's thread calls every public member but `giveBack`,
// which the writer thread calls; the search threads run `work` only. All
// the state of pieces, chunks and pool is guarded by `mutex_`. A piece's
// data and hits belong to its reader and then its searcher; a join writes
// only its margins and edges, which no search reads; once it is ready for
// emission, its makers and the run's thread only read it. A block buffer
// belongs to its maker and then to the run's thread and the writer.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/helper_thread.h"
#include "platform/large_buffer.h"
#include "scan/fast/block_buffer.h"
#include "scan/fast/keyword_matcher.h"
#include "scan/fast/piece_edges.h"
#include "textio/record_reader.h"

namespace logsift {

struct Piece {
  static constexpr size_t kBefore = 128;
  static constexpr size_t kAfter = 256;

  uint64_t index = 0;
  uint64_t start = 0;   // the log index of the data's first byte
  size_t length = 0;    // data bytes
  size_t owned = 0;     // this piece's match positions are [start, start + owned)
  DataEnd::Kind end = DataEnd::Kind::Unknown;  // what its reading met at start + length
  int readError = 0;    // with a Stop end: the refusal
  // Its successor begins before its data's end, with a copy of its last
  // bytes: those after them had not arrived.
  bool cut = false;
  // Its margin before and its first data bytes are such a copy.
  bool carried = false;
  // The match positions to search, as buffer indices, once the piece is
  // ready for emission; where the search goes on (its seam, or past
  // kHitsPerTurn hits).
  size_t lo = 0, hi = 0, skip = SIZE_MAX, resume = 0;
  // Where the search threads' search of it stops, and what it passes over.
  size_t searchTo = 0, searchSkip = SIZE_MAX;
  std::vector<Hit> hits;
  uint8_t* buffer = nullptr;  // kBefore, the data, kAfter

  uint8_t* data() { return buffer + kBefore; }
  const uint8_t* data() const { return buffer + kBefore; }
  // The window of the hit at buffer index `position`.
  const uint8_t* window(size_t position) const { return buffer + position - kBeforeMatch; }
};

// A run of one piece's hits whose blocks are made in one block buffer.
struct Chunk {
  uint64_t piece = 0;
  size_t from = 0, upto = 0;  // indices into the piece's hits
  BlockBuffer* blocks = nullptr;
  bool made = false;
  bool failed = false;  // its maker could not: the run's thread makes them
};

class PiecePipeline {
 public:
  static constexpr size_t kHitsPerTurn = 1 << 14;

  struct Shape {
    int threads = 0;         // search threads, at the most
    size_t pieceBytes = 0;   // data room of each piece
    int pieces = 0;          // pieces in flight at once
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

  // Starts search threads up to `count` in all (at most shape().threads);
  // returns how many run now.
  int startThreads(int count);
  const Shape& shape() const { return shape_; }

  // The free piece for the next index, for the run's thread to read into;
  // null while that piece's room is still taken.
  Piece* pieceToRead();
  // Its reading done: a search thread searches it.
  void finishRead(Piece* piece);
  // From the next piece on, search threads read the pieces at offsets.
  void readAt(Source source);

  // The next piece in log order once it is ready for emission, or null
  // after waiting `milliseconds` (so that the caller can take requests).
  Piece* ready(int milliseconds);
  // The next chunk once its blocks are made, or null after waiting. The
  // chunks of the piece being emitted come first, in order.
  const Chunk* made(int milliseconds);
  // The run's thread is done with the chunk (its block buffer is the
  // writer's until given back, once written) and with the piece.
  void takeChunk();
  void giveBack(const BlockBuffer* blocks);
  void release(Piece* piece);

 private:
  struct Slot {
    Piece piece;
    bool taken = false;       // by the piece of piece.index
    bool read = false;
    bool searched = false;
    bool beforeReady = false; // its margin before holds the bytes before it
    bool settled = false;     // its margin after and its edges are final
    bool seamQueued = false;
    bool seamDone = false;
    bool emitting = false;
  };
  struct Job {
    enum class Kind : uint8_t { ReadAndSearch, Search, SearchSeam, Make } kind = Kind::Search;
    Slot* slot = nullptr;
    Chunk* chunk = nullptr;
  };

  Slot* slotFor(uint64_t index);
  bool readyForEmission(const Slot& s) const;
  void work(std::vector<uint32_t>& spaces);
  bool takeJob(std::unique_lock<std::mutex>& lock, Job& job);
  void readPiece(Piece& piece);
  // By the piece's reader: true when it needs no join.
  bool setSearch(Piece& piece);
  void search(Piece& piece, std::vector<uint32_t>& spaces);
  void make(const Piece& piece, Chunk& chunk);
  // Under mutex_.
  void completeRead(Slot& slot, bool settled);
  void completeSearch(Slot& slot, bool failed);
  void join(uint64_t left);
  static void settleEdgesOf(Piece& piece, DataEnd end);
  void queueSeam(Slot& slot);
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
  std::deque<Slot*> searches_;
  std::deque<Slot*> seams_;
  std::deque<Chunk> chunks_;         // scheduled, in log order, not yet taken
  std::deque<Chunk*> makes_;
  std::vector<BlockBuffer*> freeBlocks_;
  uint64_t chunkPiece_ = 0;          // where chunks are scheduled next
  size_t chunkHit_ = 0;
  std::vector<std::vector<uint32_t>> scratch_;  // each search thread's
  std::vector<std::unique_ptr<HelperThread>> threads_;
  int started_ = 0;
};

}  // namespace logsift
