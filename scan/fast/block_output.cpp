#include "scan/fast/block_output.h"

#include <cassert>
#include <chrono>
#include <cstdint>
#include <utility>

#include "base/statement_line.h"

namespace logsift {

namespace {

// How often a wait for the writer looks for a break or end request.
constexpr auto kRequestLook = std::chrono::milliseconds(10);
// As long as a write of standard output waits at the end of a break.
constexpr auto kEndingWait = std::chrono::milliseconds(250);

bool endingRequested() {
  return (g_run.pending.load(std::memory_order_relaxed) & (kRequestBreak | kRequestEnd)) != 0;
}

}  // namespace

BlockOutput::BlockOutput(TextIo& io, std::function<void(const BlockBuffer*)> written)
    : io_(io), written_(std::move(written)), runThread_(std::this_thread::get_id()) {}

BlockOutput::~BlockOutput() {
  if (!threaded_) return;
  std::unique_lock<std::mutex> lock(mutex_);
  // Left with writes under way only when the scan is unwinding: they still
  // end, and a stalled standard output is given up on a break (what the
  // writer had not begun is then dropped).
  waitForWriter(lock, [this] { return (queue_.empty() || gaveUp_) && !writing_; });
  std::deque<const BlockBuffer*> dropped = std::move(queue_);
  stop_ = true;
  lock.unlock();
  wake_.notify_one();
  writer_.join();
  for (const BlockBuffer* b : dropped) written_(b);
}

bool BlockOutput::startWriter() {
  assert(std::this_thread::get_id() == runThread_);
  threaded_ = writer_.start([this] { writerLoop(); });
  return threaded_;
}

void BlockOutput::assertRunThreadOwns() const {
  assert(std::this_thread::get_id() == runThread_);
  assert(!busy());
}

void BlockOutput::write(const BlockBuffer& blocks) {
  assert(std::this_thread::get_id() == runThread_);
  if (blocks.blocks() == 0) {
    written_(&blocks);
    return;
  }
  setCurrentLine(kHitBlockLine);
  // Once standard output is given up, the writer thread's waits give up
  // too: what is left is written here.
  if (!threaded_ || gaveUp_) {
    drain();
    try {
      writeBlocks(blocks);
    } catch (...) {
      written_(&blocks);
      throw;
    }
    written_(&blocks);
    return;
  }
  bool queued = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    waitForWriter(lock, [this] { return queue_.size() < kQueued || failure_ || gaveUp_; });
    if (!failure_ && !gaveUp_) {
      queue_.push_back(&blocks);
      ++handedOver_;
      queued = true;
    }
  }
  if (queued) {
    wake_.notify_one();
    return;
  }
  if (gaveUp_) {
    write(blocks);  // here, after what the writer left
    return;
  }
  written_(&blocks);
  drain();
}

// Once standard output is given up, the writer thread stops: an
// interrupted thread's waits give up from then on, and a write of the
// extract must not. What it left is written here.
void BlockOutput::drain() {
  assert(std::this_thread::get_id() == runThread_);
  if (!busy()) return;
  std::deque<const BlockBuffer*> left;
  if (threaded_) {
    std::unique_lock<std::mutex> lock(mutex_);
    waitForWriter(lock, [this] { return (queue_.empty() || gaveUp_) && !writing_; });
    left = std::move(queue_);
    queue_.clear();
  }
  handedOver_ = 0;
  for (const BlockBuffer* b : left) {
    if (failure_ == nullptr) {
      try {
        writeBlocks(*b);
      } catch (...) {
        failure_ = std::current_exception();
      }
    }
    written_(b);
  }
  raiseFailure();
}

void BlockOutput::raiseFailure() {
  std::exception_ptr failure;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    failure = std::exchange(failure_, nullptr);
  }
  if (failure) {
    setCurrentLine(kHitBlockLine);
    std::rethrow_exception(failure);
  }
}

// Once a break or end request has come, standard output gets a short
// while to take what the writer is writing; then it is given up, so that a
// reader that takes nothing cannot hold the run.
template <class Done>
void BlockOutput::waitForWriter(std::unique_lock<std::mutex>& lock, Done done) {
  using Steady = std::chrono::steady_clock;
  Steady::time_point requested{};
  while (!done()) {
    if (done_.wait_for(lock, kRequestLook) != std::cv_status::timeout || gaveUp_ || !endingRequested()) continue;
    Steady::time_point now = Steady::now();
    if (requested == Steady::time_point{}) requested = now;
    if (now - requested < kEndingWait) continue;
    gaveUp_ = true;
    lock.unlock();
    io_.console.abandon();
    lock.lock();
  }
}

// After a failing write the rest of the queue is passed over, as the
// statement-by-statement scan writes nothing after its failure.
void BlockOutput::writerLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || (!queue_.empty() && !gaveUp_); });
    if (stop_) return;
    const BlockBuffer* blocks = queue_.front();
    queue_.pop_front();
    writing_ = true;
    bool failed = failure_ != nullptr;
    lock.unlock();
    assert(std::this_thread::get_id() != runThread_);
    std::exception_ptr failure;
    if (!failed) {
      try {
        writeBlocks(*blocks);
      } catch (...) {
        failure = std::current_exception();
      }
    }
    written_(blocks);
    lock.lock();
    if (failure) failure_ = failure;
    writing_ = false;
    done_.notify_one();
  }
}

// When the extract's write fails, the screen shows the blocks up to the
// one whose file lines met the failing 512-byte block, as it does when
// each block's screen lines come before its file lines.
// A break taken while the extract's write waited shows every block.
void BlockOutput::writeBlocks(const BlockBuffer& b) {
  size_t count = b.blocks();
  ChannelTable::BulkWrite wrote;
  std::exception_ptr broke;
  try {
    wrote = io_.channels.writeBulk(2, b.extract(0, count));
  } catch (...) {
    broke = std::current_exception();
  }
  size_t shown = count;
  if (wrote.failure.met()) shown = b.blockHolding(0, count, wrote.failedAt) + 1;
  ConsoleOut& console = io_.console;
  if (b.withScreen() && console.linesInOnePiece()) {
    console.writePreparedLines(b.screen(0, shown));
  } else {
    std::span<const uint8_t> lines[4];
    for (size_t i = 0; i < shown; ++i) {
      b.linesOfBlock(i, lines);
      console.writeLines(lines);
    }
  }
  if (broke) std::rethrow_exception(broke);
  if (wrote.failure.met()) io_.channels.raise(2, wrote.failure);
}

}  // namespace logsift
