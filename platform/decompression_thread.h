// Decompression on a thread of its own, the search on the others: the
// decompressor runs ahead of its reader into a few large blocks, which it
// hands over in order.
//
// Threads. The thread that starts it, the reader, calls every public
// member, the destructor included. The decompression thread alone calls
// the decompressor after the start, and through it the lower reader,
// which must serve that thread (a FileSystem read on the log's descriptor
// does; the descriptor stays open until this is destroyed). A block
// belongs to the decompression thread from when it is free until it is
// published, then to the reader until it gives it back; the counts that
// say which are guarded by `mutex_`. Debug builds assert both sides.
//
// Waits. The reader's wait for a block is a wait like a read's: a run
// request ends it (EINTR) on the run's thread, and nothing is lost. The
// decompression thread waits for a free block or in the lower reader; the
// destructor ends both waits (HelperThread::limitWaits and wake), once the
// run's signals are installed, and joins it.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/decompressor.h"
#include "platform/helper_thread.h"
#include "platform/large_buffer.h"

namespace logsift {

class DecompressionThread final : public ByteSource {
 public:
  static constexpr size_t kBlockBytes = size_t{1} << 20;
  static constexpr size_t kBlocks = 4;

  // Starts `source` on a thread of its own, taking it; null, `source` left
  // as it was, when the system grants no thread, descriptor or memory for
  // the blocks.
  static std::unique_ptr<DecompressionThread> start(std::unique_ptr<Decompressor>& source,
                                                    size_t blockBytes = kBlockBytes, size_t blocks = kBlocks);
  ~DecompressionThread() override;
  DecompressionThread(const DecompressionThread&) = delete;
  DecompressionThread& operator=(const DecompressionThread&) = delete;

  // The next decompressed bytes without a copy: a block of `value` > 0
  // bytes at `data`, the reader's until `release`; else as `read`.
  IoResult next(const uint8_t*& data);
  void release();

  // As the decompressor's read, copied out of the blocks.
  IoResult read(uint8_t* dst, size_t max) override;
  // A block in hand or published, or the end told: the reader's question.
  bool ready() const override;

 private:
  struct Slot {
    uint8_t* data = nullptr;
    size_t size = 0;
    bool last = false;         // the stream's end or a failure follows its bytes
    int error = 0;             // with `last`: the failure; 0 for the end
    bool outOfMemory = false;  // with `last`: the decompressor's memory was refused
  };

  DecompressionThread(std::unique_ptr<Decompressor> source, LargeBuffer blocks, size_t blockBytes, size_t count,
                      int readyFd, int freeFd);
  void run();
  // Takes the next published block, if there is one, without waiting.
  bool takeReady();
  const Slot& held() const { return slots_[(taken_ - 1) % slots_.size()]; }
  // The reader's answer once the last block has been given back.
  IoResult finalResult() const;

  std::unique_ptr<Decompressor> source_;  // the decompression thread's
  LargeBuffer memory_;
  std::vector<Slot> slots_;
  const std::thread::id reader_;
  const int readyFd_;  // a block published: written by the decompression thread
  const int freeFd_;   // a block given back, or the stop: written by the reader

  mutable std::mutex mutex_;
  uint64_t published_ = 0;  // blocks handed over so far
  uint64_t released_ = 0;   // blocks given back so far
  bool stopping_ = false;

  // The reader's own.
  uint64_t taken_ = 0;  // the block it reads is taken_ - 1 while `holding_`
  bool holding_ = false;
  size_t offset_ = 0;   // read's position in the held block
  bool finished_ = false;
  Slot final_;          // the last block's failure, once given back

  std::atomic<bool> exited_{false};
  HelperThread thread_;
};

// The decompressor on a thread of its own where the system grants one,
// else the decompressor itself, read on the caller's thread.
std::unique_ptr<ByteSource> decompressOnThread(std::unique_ptr<Decompressor> source);

}  // namespace logsift
