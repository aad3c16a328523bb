#include "scan/block_output.h"

#include <cassert>
#include <chrono>
#include <cstdint>
#include <utility>

#include "runctl/statement_line.h"

namespace logsift {

namespace {

constexpr uint16_t kHitBlockLine = 2030;
// How often a wait for the writer looks for a break or end request.
constexpr auto kRequestLook = std::chrono::milliseconds(10);
// As long as a write of standard output waits at the end of a break.
constexpr auto kEndingWait = std::chrono::milliseconds(250);

bool endingRequested() {
  return (g_line.pending.load(std::memory_order_relaxed) & (kRequestBreak | kRequestEnd)) != 0;
}

}  // namespace

BlockOutput::BlockOutput(TextIo& io) : io_(io), runThread_(std::this_thread::get_id()) {}

BlockOutput::~BlockOutput() {
  if (!threaded_) return;
  std::unique_lock<std::mutex> lock(mutex_);
  // Left while a write is under way only when the scan is unwinding: the
  // write still ends, and a stalled standard output is given up on a break.
  waitForWriter(lock);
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

void BlockOutput::write(const BlockBuffer& blocks, size_t from, size_t upto) {
  assertRunThreadOwns();
  if (from >= upto) return;
  setCurrentLine(kHitBlockLine);
  job_ = Job{&blocks, from, upto};
  // Once standard output is given up, the writer thread's waits give up
  // too: what is left is written here.
  if (!threaded_ || gaveUp_) {
    writeBlocks(job_);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ = job_;
    writing_ = true;
  }
  wake_.notify_one();
}

const BlockBuffer* BlockOutput::drain() {
  assert(std::this_thread::get_id() == runThread_);
  if (!busy()) return nullptr;
  const BlockBuffer* done = job_.blocks;
  std::exception_ptr failure;
  if (threaded_ && !gaveUp_) {
    std::unique_lock<std::mutex> lock(mutex_);
    waitForWriter(lock);
    failure = std::exchange(failure_, nullptr);
  }
  job_ = Job{};
  if (failure) {
    setCurrentLine(kHitBlockLine);
    std::rethrow_exception(failure);
  }
  return done;
}

// Once a break or end request has come, standard output gets a short
// while to take what the writer is writing; then it is given up, so that a
// reader that takes nothing cannot hold the run.
void BlockOutput::waitForWriter(std::unique_lock<std::mutex>& lock) {
  using Steady = std::chrono::steady_clock;
  Steady::time_point requested{};
  while (writing_) {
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

void BlockOutput::writerLoop() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || writing_; });
      if (!writing_) return;
      job = pending_;
    }
    assert(std::this_thread::get_id() != runThread_);
    std::exception_ptr failure;
    try {
      writeBlocks(job);
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      failure_ = failure;
      writing_ = false;
    }
    done_.notify_one();
  }
}

// When the extract's write fails, the screen shows the blocks up to the
// one whose file lines met the failing 512-byte block, as it does when
// each block's screen lines come before its file lines.
void BlockOutput::writeBlocks(const Job& job) {
  const BlockBuffer& b = *job.blocks;
  size_t failedAt = SIZE_MAX;
  std::exception_ptr failure;
  try {
    io_.channels.writeBulk(2, b.extract(job.from, job.upto), [&](size_t index) { failedAt = index; });
  } catch (...) {
    failure = std::current_exception();
  }
  size_t shown = job.upto;
  if (failure && failedAt != SIZE_MAX) shown = b.blockHolding(job.from, job.upto, failedAt) + 1;
  ConsoleOut& console = io_.console;
  if (b.withScreen() && console.linesInOnePiece()) {
    console.writePreparedLines(b.screen(job.from, shown));
  } else {
    std::span<const uint8_t> lines[4];
    for (size_t i = job.from; i < shown; ++i) {
      b.lines(i, lines);
      console.writeLines(lines);
    }
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace logsift
