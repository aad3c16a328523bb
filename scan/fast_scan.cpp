#include "scan/fast_scan.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/large_buffer.h"
#include "runctl/statement_line.h"
#include "scan/keyword_matcher.h"
#include "scan/scan_room.h"
#include "textio/console_out.h"

namespace logsift {

namespace {

// Whole-log indices are 0-based here: the window at start s (1-based) is
// F[s-1 .. s+198], its match position s+98. The loop tests starts 1 to
// N-200 (match positions 99 to N-102), the window completed by the last
// character stays untested (N-101), and the flush tests starts N-198 to
// N+1 (match positions N-100 to N+99) over spaces beyond the log.
constexpr uint64_t kFirstMatch = 99;
constexpr size_t kBefore = 128;  // a window reaches 99 characters back from its match position
constexpr size_t kAfter = 256;   // and 100 on; past the log's end they are the flush's spaces
constexpr size_t kFolded = 200;  // the fill's 200 characters keep their case
// Hits held per piece at a time: a piece of dense hits is searched in one
// go, while one of hits at every position costs no more than 512 KiB.
constexpr size_t kHitsPerTurn = 1 << 16;
constexpr size_t kExtractBlock = 1 << 20;
constexpr size_t kDisplayBatch = 4096;
// The blocks a search thread made go out from its piece's buffers when
// there are this many bytes of them (less with small pieces); fewer are
// gathered with others.
constexpr size_t kDirectWrite = 1 << 16;
constexpr size_t kLongestBlock = KeywordMatcher::kLongestHit + 220;
constexpr size_t kNoSkip = SIZE_MAX;

struct Piece {
  uint8_t* buffer = nullptr;  // kBefore bytes, the piece's data, kAfter bytes
  size_t bufferSize = 0;
  uint64_t start = 0;           // whole-log index of the data's first byte
  size_t length = 0;
  size_t lo = 0, hi = 0, skip = kNoSkip;  // the match positions to search, as buffer indices
  size_t resume = 0;                      // where the search goes on after `hits`
  std::vector<Hit> hits;
  bool done = false;
  // The extract bytes and screen text of hits [0, prepared), made by the
  // search thread: block i ends at extractEnds[i] in the extract area and
  // at screenEnds[i] in the screen area; `written` of them are out.
  std::unique_ptr<uint8_t[]> made;  // the extract area, then the screen area of twice its size
  size_t prepared = 0;
  size_t written = 0;
  std::vector<uint32_t> extractEnds;
  std::vector<uint32_t> screenEnds;

  uint8_t* data() { return buffer + kBefore; }
};

// A hit block as the extract file gets it: "< KEYWORD >", " ", then the
// window between ">>>" and "<<<", and " ", each line ended by CR LF.
size_t makeBlock(uint8_t* out, const std::string& keyword, const uint8_t* window) {
  uint8_t* at = out;
  auto put = [&at](const void* bytes, size_t n) {
    std::memcpy(at, bytes, n);
    at += n;
  };
  put("< ", 2);
  put(keyword.data(), keyword.size());
  put(" >\r\n \r\n>>>", 10);
  put(window, 200);
  put("<<<\r\n \r\n", 8);
  return static_cast<size_t>(at - out);
}

// The block's four screen lines, each without its line end.
void blockLines(const uint8_t* block, size_t keywordLength, std::span<const uint8_t> (&lines)[4]) {
  static const uint8_t kSpace = ' ';
  size_t first = keywordLength + 4;
  lines[0] = {block, first};
  lines[1] = {&kSpace, 1};
  lines[2] = {block + first + 5, 206};
  lines[3] = {&kSpace, 1};
}

// The hit blocks are fully known from the folded piece, so the search
// thread makes their bytes, as many as fit; the scan's own thread then
// only writes them.
void prepareBlocks(Piece& p, const std::vector<std::string>& texts, size_t capacity) {
  p.prepared = 0;
  p.written = 0;
  p.extractEnds.clear();
  p.screenEnds.clear();
  uint8_t* extract = p.made.get();
  char* screen = reinterpret_cast<char*>(extract + capacity);
  size_t e = 0;
  size_t s = 0;
  std::span<const uint8_t> lines[4];
  for (const Hit& h : p.hits) {
    const std::string& keyword = texts[static_cast<size_t>(h.slot) - 1];
    if (e + keyword.size() + 220 > capacity) break;
    uint8_t* block = extract + e;
    e += makeBlock(block, keyword, p.buffer + h.position - 99);
    blockLines(block, keyword.size(), lines);
    s += ConsoleOut::formLines(lines, screen + s);  // at most twice the block's bytes
    p.extractEnds.push_back(static_cast<uint32_t>(e));
    p.screenEnds.push_back(static_cast<uint32_t>(s));
    ++p.prepared;
  }
}

void searchPiece(Piece& p, const KeywordMatcher& matcher, std::vector<uint32_t>& spaces,
                 const std::vector<std::string>& texts, size_t capacity) {
  size_t foldFrom = p.start >= kFolded ? 0 : kFolded + kBefore - p.start;
  foldLetters(p.buffer + foldFrom, p.bufferSize - foldFrom);
  p.resume = matcher.find(p.buffer, p.lo, p.hi, p.skip, kHitsPerTurn, p.hits, spaces);
  prepareBlocks(p, texts, capacity);
}

// Threads that fold and search pieces; the results are taken in order by
// the scan's own thread, which alone reads the log and writes output.
class PieceWorkers {
 public:
  PieceWorkers(int count, const KeywordMatcher& matcher, const std::vector<std::string>& texts, size_t capacity)
      : matcher_(matcher), texts_(texts), capacity_(capacity) {
    for (int i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
  }
  ~PieceWorkers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  PieceWorkers(const PieceWorkers&) = delete;
  PieceWorkers& operator=(const PieceWorkers&) = delete;

  void submit(Piece* p) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      p->done = false;
      queue_.push_back(p);
    }
    wake_.notify_one();
  }
  bool waitFor(Piece* p, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return finished_.wait_for(lock, timeout, [p] { return p->done; });
  }

 private:
  void work() {
    std::vector<uint32_t> spaces;
    spaces.reserve((1 << 16) + 128);
    for (;;) {
      Piece* p = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        p = queue_.front();
        queue_.pop_front();
      }
      searchPiece(*p, matcher_, spaces, texts_, capacity_);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        p->done = true;
      }
      finished_.notify_all();
    }
  }

  const KeywordMatcher& matcher_;
  const std::vector<std::string>& texts_;
  size_t capacity_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::deque<Piece*> queue_;
  bool stop_ = false;
};

class FastScan {
 public:
  FastScan(TextIo& io, ScanWindow& w, KeywordList& keywords, const ScanOptions& options,
           std::vector<std::string> texts)
      : io_(io), w_(w), keywords_(keywords), texts_(std::move(texts)), matcher_(texts_) {
    size_t piece = options.pieceBytes == 0 ? size_t{256} << 10 : options.pieceBytes;
    pieceBytes_ = std::max<size_t>(512, (piece + 511) / 512 * 512);
    // Room for the blocks of twice the piece's bytes, 9,000 blocks per MiB.
    madeBytes_ = 2 * pieceBytes_;
    directWrite_ = std::min(kDirectWrite, madeBytes_ / 4);
    int threads = options.threads;
    if (threads <= 0) threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    pieces_.resize(static_cast<size_t>(threads) + 3);
    size_t stride = kBefore + pieceBytes_ + kAfter;
    buffers_ = LargeBuffer(stride * pieces_.size());
    for (size_t i = 0; i < pieces_.size(); ++i) {
      Piece& p = pieces_[i];
      p.buffer = buffers_.data() + i * stride;
      p.bufferSize = stride;
      p.hits.reserve(kHitsPerTurn + KeywordList::kSlots);  // reserved, so touched only as used
      p.made = std::make_unique_for_overwrite<uint8_t[]>(3 * madeBytes_);
      p.extractEnds.reserve(madeBytes_ / 220 + 1);
      p.screenEnds.reserve(madeBytes_ / 220 + 1);
      free_.push_back(&p);
    }
    extract_ = std::make_unique_for_overwrite<uint8_t[]>(kExtractBlock + kLongestBlock);
    screen_ = std::make_unique_for_overwrite<char[]>(2 * (kExtractBlock + kLongestBlock));
    // Nothing allocates while the writer thread runs.
    lines_.reserve(4);
    screenEnds_.reserve(kExtractBlock / 220 + 2);
    workers_ = std::make_unique<PieceWorkers>(threads, matcher_, texts_, madeBytes_);
    writer_ = std::thread([this] { writeJobs(); });
  }
  ~FastScan() {
    {
      std::unique_lock<std::mutex> lock(writeMutex_);
      writeDone_.wait(lock, [this] { return !writeBusy_; });
      stopWriter_ = true;
    }
    writeWake_.notify_one();
    writer_.join();
  }
  FastScan(const FastScan&) = delete;
  FastScan& operator=(const FastScan&) = delete;

  // The first piece: the fill's 200 characters and what follows them.
  // False when nothing follows.
  bool begin() {
    first_ = takeFree();
    first_->start = 0;
    auto window = charsOf(io_.pool, w_.window.value());
    std::memcpy(first_->data(), window.data(), window.size());
    first_->length = window.size();
    fill(*first_);
    return first_->length > window.size();
  }

  void run() {
    Piece* current = first_;
    for (;;) {
      Piece* next = nullptr;
      if (!ended_) {
        next = takeFree();
        next->start = current->start + current->length;
        next->length = 0;
        fill(*next);
        if (next->length == 0) {
          free_.push_back(next);
          next = nullptr;
        }
      }
      settle(*current, next);
      inFlight_.push_back(current);
      workers_->submit(current);
      if (next == nullptr) break;
      current = next;
    }
    while (!inFlight_.empty()) emitOldest();
    flushPending();
    if (readError_ != 0) {
      g_line.current = 270;  // the end test that would have read the failing block
      io_.channels.failRead(1, readError_);
    }
    leaveStrings();
  }

 private:
  struct PendingBlock {
    size_t offset;  // in extract_
    size_t keywordLength;
  };

  void fill(Piece& p) {
    ChannelTable::BulkRead got = io_.channels.readBulk(1, p.data() + p.length, pieceBytes_ - p.length);
    if (got.count > 0) lastByte_ = p.data()[p.length + got.count - 1];
    p.length += got.count;
    if (got.error != 0 || p.length < pieceBytes_) {
      ended_ = true;
      readError_ = got.error;
      dataLength_ = p.start + p.length;
    }
  }

  // With the bytes after the piece known (the next piece's, or the end),
  // gives it its edges and the match positions it holds.
  void settle(Piece& p, Piece* next) {
    uint8_t* after = p.data() + p.length;
    size_t copied = 0;
    if (next != nullptr) {
      copied = std::min(kAfter, next->length);
      std::memcpy(after, next->data(), copied);
      std::memcpy(next->buffer, p.data() + p.length - kBefore, kBefore);
    }
    std::memset(after + copied, ' ', kAfter - copied);
    uint64_t lo = std::max<uint64_t>(p.start, kFirstMatch);
    uint64_t hi = p.start + p.length;
    p.skip = kNoSkip;
    if (ended_) {
      uint64_t n = dataLength_;
      bool flushes = readError_ == 0;
      if (next == nullptr) hi = flushes ? n + 100 : n - 101;
      if (!flushes) hi = std::min(hi, n - 101);
      if (flushes && n - 101 >= p.start) p.skip = static_cast<size_t>(n - 101 - p.start + kBefore);
    }
    hi = std::max(hi, lo);
    p.lo = static_cast<size_t>(lo - p.start + kBefore);
    p.hi = static_cast<size_t>(hi - p.start + kBefore);
    p.hits.clear();
  }

  Piece* takeFree() {
    while (free_.empty()) {
      if (inFlight_.empty()) {
        drain();
      } else {
        emitOldest();
      }
    }
    Piece* p = free_.back();
    free_.pop_back();
    return p;
  }

  void emitOldest() {
    Piece* p = inFlight_.front();
    while (!workers_->waitFor(p, std::chrono::milliseconds(2))) poll();
    std::vector<uint32_t>& spaces = spaces_;
    for (;;) {
      for (size_t i = 0; i < p->hits.size(); ++i) {
        const Hit& h = p->hits[i];
        if (i < p->prepared) {
          if (g_line.pending.load(std::memory_order_relaxed) != 0) {
            writePrepared(*p, i + 1);
            poll();
          }
        } else {
          writePrepared(*p, p->prepared);
          emitHit(*p, h);
          poll();
        }
      }
      writePrepared(*p, p->prepared);
      p->hits.clear();
      p->prepared = 0;
      p->written = 0;
      poll();
      if (p->resume >= p->hi) break;
      p->resume = matcher_.find(p->buffer, p->resume, p->hi, p->skip, kHitsPerTurn, p->hits, spaces);
    }
    inFlight_.pop_front();
    if (p == writing_) {
      releaseAfterWrite_ = true;
    } else {
      free_.push_back(p);
    }
  }

  // Break, pause and printer echo are taken between pieces, with every
  // block found so far written out first.
  void poll() {
    if (g_line.pending.load(std::memory_order_relaxed) == 0) return;
    flushPending();
    beginLine(205);
  }

  void emitHit(Piece& p, const Hit& h) {
    keywords_.addHit(h.slot);
    gatherBlock(p, h);
  }

  void gatherBlock(Piece& p, const Hit& h) {
    const std::string& keyword = texts_[static_cast<size_t>(h.slot) - 1];
    pending_.push_back(PendingBlock{extractSize_, keyword.size()});
    extractSize_ += makeBlock(extract_.get() + extractSize_, keyword, p.buffer + h.position - 99);
    // On the display, drawn line by line, small batches keep the screen,
    // the printer echo and the requests up to date.
    if (extractSize_ >= (linesInOnePiece() ? kExtractBlock : kDisplayBatch)) flushPending();
  }

  // Writes the prepared blocks of p up to `upto`, after the gathered ones:
  // straight from the piece's buffers when they are many and standard
  // output takes them in one piece, else gathered with the others.
  void writePrepared(Piece& p, size_t upto) {
    size_t from = p.written;
    if (upto <= from) return;
    drain();
    size_t extractFrom = from == 0 ? 0 : p.extractEnds[from - 1];
    size_t extractTo = p.extractEnds[upto - 1];
    if (extractTo - extractFrom < directWrite_ || !io_.console.linesInOnePiece()) {
      for (size_t i = from; i < upto; ++i) {
        p.written = i + 1;
        emitHit(p, p.hits[i]);
        poll();
      }
      return;
    }
    p.written = upto;
    for (size_t i = from; i < upto; ++i) keywords_.addHit(p.hits[i].slot);
    flushPending();
    // Nothing else touches the output until drain(), and the line stays.
    g_line.current = 2030;
    {
      std::lock_guard<std::mutex> lock(writeMutex_);
      job_ = WriteJob{&p, from, upto};
      writeBusy_ = true;
    }
    writing_ = &p;
    releaseAfterWrite_ = false;
    writeWake_.notify_one();
  }

  // A write under way was begun only so, and nothing changes the console
  // before it is waited for.
  bool linesInOnePiece() const { return writing_ != nullptr || io_.console.linesInOnePiece(); }

  // Waits for the write on the writer thread; its failure is the run's.
  void drain() {
    if (writing_ == nullptr) return;
    std::exception_ptr failure;
    {
      std::unique_lock<std::mutex> lock(writeMutex_);
      writeDone_.wait(lock, [this] { return !writeBusy_; });
      failure = std::exchange(writeFailure_, nullptr);
    }
    if (releaseAfterWrite_) free_.push_back(writing_);
    writing_ = nullptr;
    if (failure) {
      g_line.current = 2030;
      std::rethrow_exception(failure);
    }
  }

  void writeJobs() {
    for (;;) {
      WriteJob job;
      {
        std::unique_lock<std::mutex> lock(writeMutex_);
        writeWake_.wait(lock, [this] { return stopWriter_ || writeBusy_; });
        if (!writeBusy_) return;
        job = job_;
      }
      std::exception_ptr failure;
      try {
        writeBlocks(*job.piece, job.from, job.upto);
      } catch (...) {
        failure = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> lock(writeMutex_);
        writeFailure_ = failure;
        writeBusy_ = false;
      }
      writeDone_.notify_one();
    }
  }

  // On the writer thread: the prepared blocks [from, upto) of p, the
  // extract file first, then as much screen text as the file took.
  void writeBlocks(Piece& p, size_t from, size_t upto) {
    size_t extractFrom = from == 0 ? 0 : p.extractEnds[from - 1];
    size_t extractTo = p.extractEnds[upto - 1];
    size_t failedAt = SIZE_MAX;
    std::exception_ptr failure;
    try {
      io_.channels.writeBulk(2, {p.made.get() + extractFrom, extractTo - extractFrom},
                             [&](size_t index) { failedAt = extractFrom + index; });
    } catch (...) {
      failure = std::current_exception();
    }
    size_t shown = upto;
    if (failure && failedAt != SIZE_MAX) {
      // Up to the block holding the byte whose file lines met the failing block.
      auto holding = std::upper_bound(p.extractEnds.begin() + static_cast<std::ptrdiff_t>(from),
                                      p.extractEnds.begin() + static_cast<std::ptrdiff_t>(upto), failedAt);
      shown = std::min(upto, static_cast<size_t>(holding - p.extractEnds.begin()) + 1);
    }
    size_t screenFrom = from == 0 ? 0 : p.screenEnds[from - 1];
    const char* screen = reinterpret_cast<const char*>(p.made.get() + madeBytes_);
    io_.console.writePreparedLines(std::string_view(screen + screenFrom, p.screenEnds[shown - 1] - screenFrom));
    if (failure) std::rethrow_exception(failure);
  }

  // The extract file first: when its write fails, the screen shows the
  // blocks up to the one whose file lines met the failing block. On a
  // redirected screen the blocks' screen text is made while the extract
  // is written, on a thread of its own.
  void flushPending() {
    drain();
    if (extractSize_ == 0) return;
    g_line.current = 2030;  // the line of a hit block, where a failing write is reported
    size_t failedAt = SIZE_MAX;
    std::exception_ptr failure;
    auto write = [&] {
      try {
        io_.channels.writeBulk(2, {extract_.get(), extractSize_}, [&](size_t index) { failedAt = index; });
      } catch (...) {
        failure = std::current_exception();
      }
    };
    if (io_.console.linesInOnePiece()) {
      screenEnds_.clear();
      {
        std::thread writer(write);
        size_t made = 0;
        for (size_t i = 0; i < pending_.size(); ++i) {
          blockLines(i);
          made += ConsoleOut::formLines(lines_, screen_.get() + made);
          screenEnds_.push_back(made);
        }
        writer.join();
      }
      size_t shown = failure ? blocksBefore(failedAt) : pending_.size();
      if (shown > 0) io_.console.writePreparedLines(std::string_view(screen_.get(), screenEnds_[shown - 1]));
    } else {
      write();
      size_t shown = failure ? blocksBefore(failedAt) : pending_.size();
      for (size_t i = 0; i < shown; ++i) {
        blockLines(i);
        io_.console.writeLines(lines_);
      }
    }
    if (failure) std::rethrow_exception(failure);
    extractSize_ = 0;
    pending_.clear();
  }

  // The blocks up to and including the one holding extract byte `index`.
  size_t blocksBefore(size_t index) const {
    if (index == SIZE_MAX) return pending_.size();  // a failure that is no write's
    auto after = std::upper_bound(pending_.begin(), pending_.end(), index,
                                  [](size_t i, const PendingBlock& b) { return i < b.offset; });
    return static_cast<size_t>(after - pending_.begin());
  }

  // The four screen lines of pending block i.
  void blockLines(size_t i) {
    std::span<const uint8_t> lines[4];
    logsift::blockLines(extract_.get() + pending_[i].offset, pending_[i].keywordLength, lines);
    lines_.assign(std::begin(lines), std::end(lines));
  }

  // The window, the character read last and the padded keyword as the
  // flush leaves them.
  void leaveStrings() {
    StringPool& pool = io_.pool;
    assign(pool, w_.window, Str::constant(std::string(200, ' ')));
    uint8_t last = lastByte_;
    if (last >= 'a' && last <= 'z') last = static_cast<uint8_t>(last - 32);
    assign(pool, w_.current, makeTemp(pool, {&last, 1}));
    if (!texts_.empty()) {
      std::string padded = " " + texts_.back() + " ";
      assign(pool, w_.padded, makeTemp(pool, {reinterpret_cast<const uint8_t*>(padded.data()), padded.size()}));
    }
  }

  TextIo& io_;
  ScanWindow& w_;
  KeywordList& keywords_;
  std::vector<std::string> texts_;
  KeywordMatcher matcher_;
  size_t pieceBytes_ = 0;
  size_t madeBytes_ = 0;  // the extract area of a piece's prepared blocks
  size_t directWrite_ = 0;
  LargeBuffer buffers_;
  std::vector<Piece> pieces_;
  std::vector<Piece*> free_;
  std::deque<Piece*> inFlight_;
  Piece* first_ = nullptr;
  std::vector<uint32_t> spaces_;
  bool ended_ = false;
  int readError_ = 0;
  uint64_t dataLength_ = 0;
  uint8_t lastByte_ = 0;
  std::unique_ptr<uint8_t[]> extract_;  // hit blocks not yet written, kExtractBlock and one more at most
  size_t extractSize_ = 0;
  std::vector<PendingBlock> pending_;
  std::vector<std::span<const uint8_t>> lines_;
  std::unique_ptr<char[]> screen_;  // the screen text of the pending blocks: at most twice their bytes
  std::vector<size_t> screenEnds_;
  std::unique_ptr<PieceWorkers> workers_;  // its threads stop before the pieces go

  // The writer thread, which writes one piece's prepared blocks at a time
  // while this thread reads on; last, so that it stops first.
  struct WriteJob {
    Piece* piece = nullptr;
    size_t from = 0;
    size_t upto = 0;
  };
  std::mutex writeMutex_;
  std::condition_variable writeWake_;
  std::condition_variable writeDone_;
  WriteJob job_;
  bool writeBusy_ = false;
  bool stopWriter_ = false;
  std::exception_ptr writeFailure_;
  Piece* writing_ = nullptr;  // this thread's: the piece whose blocks are going out
  bool releaseAfterWrite_ = false;  // and it is done with otherwise
  std::thread writer_;
};

bool poolSuffices(TextIo& io, ScanWindow& w, const std::vector<int>& lengths) {
  StringPool& pool = io.pool;
  auto held = [&](const StrVar& v) { return roomFor(pool.length(v.owner)); };
  int others = pool.liveRoom() - held(w.window) - held(w.current) - held(w.padded);
  return others + scanStepPeak(lengths) <= pool.liveRoom() + pool.freeRoom();
}

}  // namespace

void fastScanAndFlush(TextIo& io, ScanWindow& w, KeywordList& keywords, const ScanOptions& options) {
  ChannelTable& channels = io.channels;
  bool plain = !options.reference && channels.isBufferedDisk(1) && channels.isBufferedDisk(2) &&
               channels.find(1)->mode == kModeInput && channels.find(2)->mode == kModeOutput &&
               io.pool.length(w.window.owner) == ScanWindow::kLength;
  std::vector<std::string> texts;
  std::vector<int> lengths;
  if (plain) {
    for (int j = 1; j <= keywords.count(); ++j) {
      texts.push_back(toStdString(io.pool, keywords.keyword(j).value()));
      lengths.push_back(static_cast<int>(texts.back().size()));
    }
  }
  if (!plain || !poolSuffices(io, w, lengths)) {
    scanAndFlush(io, w, keywords);
    return;
  }
  FastScan scan(io, w, keywords, options, std::move(texts));
  if (!scan.begin()) {
    // A log of 200 characters: one test, then the read that fails.
    scanAndFlush(io, w, keywords);
    return;
  }
  scan.run();
}

}  // namespace logsift
