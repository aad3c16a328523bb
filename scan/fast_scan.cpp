#include "scan/fast_scan.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runctl/statement_line.h"
#include "scan/keyword_matcher.h"
#include "scan/scan_room.h"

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
constexpr size_t kHitsPerTurn = 4096;
constexpr size_t kExtractBlock = 1 << 20;
constexpr size_t kNoSkip = SIZE_MAX;

struct Piece {
  std::vector<uint8_t> buffer;  // kBefore bytes, the piece's data, kAfter bytes
  uint64_t start = 0;           // whole-log index of the data's first byte
  size_t length = 0;
  size_t lo = 0, hi = 0, skip = kNoSkip;  // the match positions to search, as buffer indices
  size_t resume = 0;                      // where the search goes on after `hits`
  std::vector<Hit> hits;
  bool done = false;

  uint8_t* data() { return buffer.data() + kBefore; }
  uint64_t base() const { return start - kBefore; }  // whole-log index of buffer[0], modulo 2^64
};

void searchPiece(Piece& p, const KeywordMatcher& matcher, std::vector<uint32_t>& spaces) {
  size_t foldFrom = p.start >= kFolded ? 0 : kFolded + kBefore - p.start;
  foldLetters(p.buffer.data() + foldFrom, p.buffer.size() - foldFrom);
  p.resume = matcher.find(p.buffer.data(), p.lo, p.hi, p.skip, p.base(), kHitsPerTurn, p.hits, spaces);
}

// Threads that fold and search pieces; the results are taken in order by
// the scan's own thread, which alone reads the log and writes output.
class PieceWorkers {
 public:
  PieceWorkers(int count, const KeywordMatcher& matcher) : matcher_(matcher) {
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
      searchPiece(*p, matcher_, spaces);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        p->done = true;
      }
      finished_.notify_all();
    }
  }

  const KeywordMatcher& matcher_;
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
    size_t piece = options.pieceBytes == 0 ? size_t{1} << 20 : options.pieceBytes;
    pieceBytes_ = std::max<size_t>(512, (piece + 511) / 512 * 512);
    int threads = options.threads;
    if (threads <= 0) threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    pieces_.resize(static_cast<size_t>(threads) + 3);
    for (Piece& p : pieces_) {
      p.buffer.assign(kBefore + pieceBytes_ + kAfter, ' ');
      p.hits.reserve(kHitsPerTurn + KeywordList::kSlots);
      free_.push_back(&p);
    }
    extract_.reserve(kExtractBlock + 4096);
    workers_ = std::make_unique<PieceWorkers>(threads, matcher_);
  }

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
      std::memcpy(next->buffer.data(), p.data() + p.length - kBefore, kBefore);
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
    while (free_.empty()) emitOldest();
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
        emitHit(*p, p->hits[i]);
        if (i % 256 == 255) poll();
      }
      p->hits.clear();
      poll();
      if (p->resume >= p->hi) break;
      p->resume = matcher_.find(p->buffer.data(), p->resume, p->hi, p->skip, p->base(), kHitsPerTurn, p->hits,
                                spaces);
    }
    inFlight_.pop_front();
    free_.push_back(p);
  }

  // Break, pause and printer echo are taken between pieces, with every
  // block found so far written out first.
  void poll() {
    if (g_line.pending.load(std::memory_order_relaxed) == 0) return;
    flushPending();
    beginLine(205);
  }

  void emitHit(Piece& p, const Hit& h) {
    const uint8_t* window = p.buffer.data() + (h.position - p.base()) - 99;
    const std::string& keyword = texts_[static_cast<size_t>(h.slot) - 1];
    keywords_.addHit(h.slot);
    pending_.push_back(PendingBlock{extract_.size(), keyword.size()});
    auto put = [this](const void* bytes, size_t n) {
      const auto* b = static_cast<const uint8_t*>(bytes);
      extract_.insert(extract_.end(), b, b + n);
    };
    put("< ", 2);
    put(keyword.data(), keyword.size());
    put(" >\r\n \r\n>>>", 10);
    put(window, 200);
    put("<<<\r\n \r\n", 8);
    if (extract_.size() >= kExtractBlock) flushPending();
  }

  // The extract file first: when its write fails, the screen shows the
  // blocks up to the one whose file lines met the failing block.
  void flushPending() {
    if (extract_.empty()) return;
    io_.channels.writeBulk(2, extract_, [this](size_t index) {
      g_line.current = 2030;
      auto after = std::upper_bound(pending_.begin(), pending_.end(), index,
                                    [](size_t i, const PendingBlock& b) { return i < b.offset; });
      showBlocks(static_cast<size_t>(after - pending_.begin()));
    });
    showBlocks(pending_.size());
    extract_.clear();
    pending_.clear();
  }

  void showBlocks(size_t count) {
    static const uint8_t kSpace = ' ';
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* block = extract_.data() + pending_[i].offset;
      size_t first = pending_[i].keywordLength + 4;
      consoleLine({block, first});
      consoleLine({&kSpace, 1});
      consoleLine({block + first + 5, 206});
      consoleLine({&kSpace, 1});
    }
  }

  // A console line as a print statement writes it: the fits rule, the
  // text, the line end.
  void consoleLine(std::span<const uint8_t> text) {
    ConsoleOut& console = io_.console;
    int p = console.position();
    if (p > 0 && static_cast<int>(text.size()) > console.width() - p) console.lineEnd();
    console.writeText(text);
    console.lineEnd();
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
  std::vector<Piece> pieces_;
  std::vector<Piece*> free_;
  std::deque<Piece*> inFlight_;
  Piece* first_ = nullptr;
  std::vector<uint32_t> spaces_;
  bool ended_ = false;
  int readError_ = 0;
  uint64_t dataLength_ = 0;
  uint8_t lastByte_ = 0;
  std::vector<uint8_t> extract_;
  std::vector<PendingBlock> pending_;
  std::unique_ptr<PieceWorkers> workers_;  // last: its threads stop before the pieces go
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
