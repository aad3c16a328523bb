#include "scan/fast/block_output.h"

#include <cassert>
#include <chrono>
#include <cstdint>
#include <utility>

#include "base/fatal_error.h"
#include "base/statement_line.h"

namespace logsift {

namespace {

// How often a wait for the writer looks for a break or end request, and
// then wakes the writer, so that its waits see their limit.
constexpr auto kRequestLook = std::chrono::milliseconds(10);
// As long as a write waits for a byte at the end of a break.
constexpr int kEndingWaitMs = 250;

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
  // end, within the ending waits on a break.
  waitForWriter(lock, [this] { return queue_.empty() && !writing_; });
  stop_ = true;
  lock.unlock();
  wake_.notify_one();
  writer_.join();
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
  if (!threaded_) {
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
    waitForWriter(lock, [this] { return queue_.size() < kQueued || failure_; });
    if (!failure_) {
      queue_.push_back(&blocks);
      ++handedOver_;
      queued = true;
    }
  }
  if (queued) {
    wake_.notify_one();
    return;
  }
  written_(&blocks);
  drain();
}

void BlockOutput::drain() {
  assert(std::this_thread::get_id() == runThread_);
  if (!busy()) return;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    waitForWriter(lock, [this] { return queue_.empty() && !writing_; });
  }
  handedOver_ = 0;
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

// Once a break or end request has come, each wait of the writer gets a
// short while in which its output takes nothing; it is woken at every look,
// out of a wait begun before the limit (or one that a wake just missed)
// and out of one that has outlasted it.
template <class Done>
void BlockOutput::waitForWriter(std::unique_lock<std::mutex>& lock, Done done) {
  bool limited = false;
  while (!done()) {
    done_.wait_for(lock, kRequestLook);
    if (done() || !endingRequested()) continue;
    if (!limited) writer_.limitWaits(kEndingWaitMs);
    limited = true;
    writer_.wake();
  }
}

// After a failing write the rest of the queue is passed over, as the
// statement-by-statement scan writes nothing after its failure.
void BlockOutput::writerLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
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
// A break taken while the extract's write waited shows every block; so
// does an extract that took nothing within the writer's ending wait (the
// channels end such a wait on this thread as a break), and the blocks
// after it go to the screen alone.
void BlockOutput::writeBlocks(const BlockBuffer& b) {
  size_t count = b.blocks();
  ChannelTable::BulkWrite wrote;
  std::exception_ptr broke;
  bool onWriter = std::this_thread::get_id() != runThread_;
  try {
    if (!extractDropped_) wrote = io_.channels.writeBulk(2, b.extract(0, count));
  } catch (const BreakEnd&) {
    if (onWriter) {
      extractDropped_ = true;
    } else {
      broke = std::current_exception();
    }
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
