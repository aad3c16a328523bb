/*
 * Blocks go round a ring governed by running counts: run() fills slot published_ % count and posts
 * readyFd_, the reader takes it through next() or read(), and release() raises released_ and posts
 * freeFd_. The counts, compared under the mutex, decide whose a slot is; the descriptors only wake
 * the other side, so both waiters check the counts again after a post. The stream's end, a failure
 * or refused memory travels in the last slot, behind the bytes that came before it.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>

#include "platform/decompression_thread.h"
#include "platform/run_signals.h"

namespace logsift {

namespace {

void post(int fd) {
  uint64_t one = 1;
  // The count only grows; a full one (never reached) already wakes.
  [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
}

// Waits until `fd` has been posted to, and takes the posts: false with
// errno EINTR when the wait gives up (waitInterrupted).
bool awaitPost(int fd) {
  pollfd p{fd, POLLIN, 0};
  long n = waitInterruptibly([&] { return ::poll(&p, 1, -1); });
  if (n < 0) return false;
  uint64_t count = 0;
  // Reading an eventfd returns its whole count and sets it to zero, so several posts become one
  // wakeup. A post may also be left over from a block already taken without waiting.
  [[maybe_unused]] ssize_t got = ::read(fd, &count, sizeof count);
  return true;
}

}  // namespace

std::unique_ptr<DecompressionThread> DecompressionThread::start(std::unique_ptr<Decompressor>& source,
                                                                size_t blockBytes, size_t blocks) {
  if (source == nullptr || blockBytes == 0 || blocks == 0) return nullptr;
  LargeBuffer memory;
  try {
    memory = LargeBuffer(blockBytes * blocks);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  int readyFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  int freeFd = readyFd < 0 ? -1 : ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (freeFd < 0) {
    if (readyFd >= 0) ::close(readyFd);
    return nullptr;
  }
  std::unique_ptr<DecompressionThread> t(
      new DecompressionThread(std::move(source), std::move(memory), blockBytes, blocks, readyFd, freeFd));
  DecompressionThread* self = t.get();
  if (!t->thread_.start([self] { self->run(); })) {
    // The source goes back before `t` is destroyed, so that the caller can still read it on its
    // own thread. With no thread running, the destructor skips the stop and the join.
    source = std::move(t->source_);
    return nullptr;
  }
  return t;
}

DecompressionThread::DecompressionThread(std::unique_ptr<Decompressor> source, LargeBuffer blocks,
                                         size_t blockBytes, size_t count, int readyFd, int freeFd)
    : source_(std::move(source)),
      memory_(std::move(blocks)),
      slots_(count),
      reader_(std::this_thread::get_id()),
      readyFd_(readyFd),
      freeFd_(freeFd) {
  for (size_t i = 0; i < count; ++i) slots_[i].data = memory_.data() + i * blockBytes;
}

DecompressionThread::~DecompressionThread() {
  assert(std::this_thread::get_id() == reader_);
  if (thread_.running()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Set before the post: a decompression thread woken first would see no stop and wait again.
      stopping_ = true;
    }
    post(freeFd_);
    // A read in the lower reader gives up as soon as it is woken; one just
    // about to begin may block all the same: wake it until it has left.
    thread_.limitWaits(1);
    while (!exited_.load()) {
      thread_.wake();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    thread_.join();
  }
  ::close(readyFd_);
  ::close(freeFd_);
}

void DecompressionThread::run() {
  assert(std::this_thread::get_id() != reader_);
  const size_t blockBytes = memory_.size() / slots_.size();
  for (;;) {
    Slot* slot = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // With 4 slots, 6 blocks published and 2 released, the next slot to fill, 6 % 4 = 2, still
      // holds block 2, which the reader has not given back.
      while (!stopping_ && published_ - released_ == slots_.size()) {
        // release() needs the mutex to raise released_, so it cannot be held through the wait.
        lock.unlock();
        if (!awaitPost(freeFd_)) break;  // told to stop
        lock.lock();
      }
      if (!lock.owns_lock() || stopping_) break;
      slot = &slots_[published_ % slots_.size()];
    }
    *slot = Slot{slot->data};
    try {
      IoResult got = source_->read(slot->data, blockBytes);
      if (got.error == EINTR) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) break;
        // Nothing was published, so the next round resets and fills the same slot.
        continue;
      }
      if (got.value > 0) {
        slot->size = static_cast<size_t>(got.value);
      } else {
        slot->last = true;
        slot->error = got.error;
      }
    } catch (const std::bad_alloc&) {
      slot->last = true;
      slot->error = ENOMEM;
      slot->outOfMemory = true;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // From here the slot is the reader's. slot->last may still be read below, as the reader
      // never writes to a slot and this thread alone refills it.
      ++published_;
    }
    post(readyFd_);
    if (slot->last) break;
  }
  exited_.store(true);
}

IoResult DecompressionThread::finalResult() const {
  // The refusal happened on the decompression thread; it is thrown again here, on the reader's, at
  // each later read.
  if (final_.outOfMemory) throw std::bad_alloc();
  return final_.error != 0 ? IoResult{-1, final_.error} : IoResult{};
}

bool DecompressionThread::takeReady() {
  assert(std::this_thread::get_id() == reader_);
  assert(!holding_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (taken_ == published_) return false;
  }
  ++taken_;
  holding_ = true;
  offset_ = 0;
  return true;
}

IoResult DecompressionThread::next(const uint8_t*& data) {
  assert(std::this_thread::get_id() == reader_);
  assert(!holding_);
  for (;;) {
    if (finished_) return finalResult();
    if (!takeReady()) {
      // No count has changed when the wait gives up, so a later call finds the same block.
      if (!awaitPost(readyFd_)) return IoResult{-1, errno};
      continue;
    }
    const Slot& slot = held();
    if (slot.size > 0) {
      data = slot.data;
      return IoResult{static_cast<long>(slot.size), 0};
    }
    // Only a last slot is empty, so this release sets finished_ and the next round returns the
    // final result.
    release();
  }
}

void DecompressionThread::release() {
  assert(std::this_thread::get_id() == reader_);
  assert(holding_);
  const Slot& slot = held();
  if (slot.last) {
    finished_ = true;
    final_ = slot;
  }
  holding_ = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++released_;
  }
  post(freeFd_);
}

// Copies from as many blocks as are ready; waits only while it has none.
IoResult DecompressionThread::read(uint8_t* dst, size_t max) {
  assert(std::this_thread::get_id() == reader_);
  size_t given = 0;
  while (given < max) {
    if (!holding_) {
      if (given == 0) {
        const uint8_t* data = nullptr;
        IoResult got = next(data);
        if (got.value <= 0) return got;
      } else if (finished_ || !takeReady()) {
        break;
      } else if (held().size == 0) {  // the end or a failure, told at the next read
        release();
        break;
      }
    }
    const Slot& slot = held();
    size_t n = std::min(max - given, slot.size - offset_);
    std::memcpy(dst + given, slot.data + offset_, n);
    given += n;
    offset_ += n;
    // Given back as soon as it is used up, so that it can be refilled while the reader goes on.
    if (offset_ == slot.size) release();
  }
  return IoResult{static_cast<long>(given), 0};
}

bool DecompressionThread::ready() const {
  assert(std::this_thread::get_id() == reader_);
  if (holding_ || finished_) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  return published_ > taken_;
}

std::unique_ptr<ByteSource> decompressOnThread(std::unique_ptr<Decompressor> source) {
  if (auto threaded = DecompressionThread::start(source)) return threaded;
  return source;
}

}  // namespace logsift
