// The decompression thread: a decompressor run ahead of its reader, its
// bytes handed over in order, its damage and its memory refusals coming
// through after them; the reader's wait ended by a run request without a
// byte lost, and the thread stopped wherever it waits.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/decompression_thread.h"
#include "platform/decompressor_formats.h"
#include "platform/file_system.h"
#include "platform/run_signals.h"
#include "support/blocked_call.h"
#include "support/caught_run_signals.h"
#include "support/compressed_logs.h"
#include "support/pipe.h"

namespace logsift::testing {
namespace {

// Drives DecompressionThread over streams held in memory, over a scripted decompressor and over a
// pipe, and compares what the reader gets with what went in. A test opens a Decompressor, hands it
// to DecompressionThread::start, then takes the bytes by read() or by next() and release(). The
// signal state is shared by the process: `pending` holds the request bits and wakeRunThread() ends
// a wait, so both are cleared before the next wait or test. Destroying the thread object ends its
// work, so whatever its decompressor reads from has to live longer.
constexpr uint8_t kBreak = 1, kEnd = 2;

// The signals' request bits outlive the test: the handlers keep pointing
// at them after it.
std::atomic<uint8_t> pending{0};

class DecompressionThreadRuns : public ::testing::Test {
 protected:
  // Runs while `signals` is still alive, as gtest destroys the fixture after it. `pending` is a
  // global, so a bit left in it would carry over into the next test.
  void TearDown() override {
    pending.store(0);
    requestsTaken();
  }
  CaughtRunSignals signals{pending, kBreak, kEnd};
};

struct Packed {
  const char* name;
  DecompressorMaker open;
  std::string stream;
};

// With no library built in, the log goes unused and the result is empty: loops over it then run no
// round, while a caller that takes front() has to check first.
std::vector<Packed> everyFormat([[maybe_unused]] std::string_view log) {
  std::vector<Packed> all;
#ifdef LOGSIFT_HAVE_ISAL
  all.push_back({"gzip by ISA-L", &openGzipIsal, gzipWithZlib(log)});
#endif
#ifdef LOGSIFT_HAVE_ZLIB
  all.push_back({"gzip by zlib", &openGzipZlib, gzipWithZlib(log)});
#endif
#ifdef LOGSIFT_HAVE_ZSTD
  all.push_back({"zstd", &openZstd, zstdWithLibrary(log)});
#endif
#ifdef LOGSIFT_HAVE_XZ
  all.push_back({"xz", &openXz, xzWithLibrary(log, 1)});
#endif
#ifdef LOGSIFT_HAVE_BZIP2
  all.push_back({"bzip2", &openBzip2, bzip2WithLibrary(log, 1)});
#endif
  return all;
}

std::unique_ptr<DecompressionThread> startOver(std::string_view stream, DecompressorMaker open, size_t blockBytes,
                                               size_t blocks) {
  std::unique_ptr<Decompressor> d = decompressorOver(stream, 1 << 16, open);
  // `d` is passed as an lvalue unique_ptr, which can't be copied, and it dies when this function
  // returns; the thread can go on only because start() takes the decompressor out of it.
  return DecompressionThread::start(d, blockBytes, blocks);
}

// Everything through next and release, without a copy.
Drained takeAll(DecompressionThread& t) {
  Drained d;
  for (;;) {
    const uint8_t* data = nullptr;
    IoResult got = t.next(data);
    if (got.error == EINTR) continue;
    if (got.value <= 0) {
      d.error = got.error;
      return d;
    }
    // The bytes are copied out before release() gives the block back to be filled again; `data`
    // must not be read after that.
    d.bytes.append(reinterpret_cast<const char*>(data), static_cast<size_t>(got.value));
    t.release();
  }
}

TEST_F(DecompressionThreadRuns, HandsOverEveryFormatsBytesInOrder) {
  const std::string log = sampleLog(1'500'000);
  for (const Packed& p : everyFormat(log)) {
    for (auto [blockBytes, blocks] : {std::pair{size_t{4096}, size_t{3}}, std::pair{DecompressionThread::kBlockBytes,
                                                                                   DecompressionThread::kBlocks}}) {
      auto t = startOver(p.stream, p.open, blockBytes, blocks);
      ASSERT_NE(t, nullptr) << p.name;
      Drained got = drain(*t, 1000);
      EXPECT_EQ(got.error, 0) << p.name << ", blocks of " << blockBytes;
      EXPECT_TRUE(got.bytes == log) << p.name << ", blocks of " << blockBytes;

      t = startOver(p.stream, p.open, blockBytes, blocks);
      got = takeAll(*t);
      EXPECT_EQ(got.error, 0) << p.name << ", taken in blocks of " << blockBytes;
      EXPECT_TRUE(got.bytes == log) << p.name << ", taken in blocks of " << blockBytes;
    }
  }
}

TEST_F(DecompressionThreadRuns, GivesTheBytesBeforeTheDamageThenTheDamageForGood) {
  const std::string log = sampleLog(400'000);
  for (const Packed& p : everyFormat(log)) {
    std::string flipped = p.stream;
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x10);
    for (const std::string& broken : {p.stream.substr(0, p.stream.size() * 3 / 4), flipped}) {
      // How much a decoder gives before it finds damage depends on the
      // room it is given (zstd's does): alone, it is given a block's.
      auto alone = decompressorOver(broken, 1 << 16, p.open);
      Drained expected = drain(*alone, 8192);
      ASSERT_EQ(expected.error, kDamagedData) << p.name;

      auto t = startOver(broken, p.open, 8192, 2);
      // Reads of 65536 from blocks of 8192: the block's size, not the reader's, decides how many
      // bytes come before the damage.
      Drained got = drain(*t, 1 << 16);
      EXPECT_EQ(got.error, kDamagedData) << p.name;
      EXPECT_TRUE(got.bytes == expected.bytes) << p.name << ": " << got.bytes.size() << " bytes, alone "
                                               << expected.bytes.size();
      uint8_t byte;
      EXPECT_EQ(t->read(&byte, 1).error, kDamagedData) << p.name;
      const uint8_t* data;
      EXPECT_EQ(t->next(data).error, kDamagedData) << p.name;
    }
  }
}

// Gives its chunks, then meets what the last one says.
class ScriptedDecompressor final : public Decompressor {
 public:
  enum class Then { End, Refusal, MemoryRefused };
  ScriptedDecompressor(std::vector<std::string> chunks, Then then) : chunks_(std::move(chunks)), then_(then) {}
  IoResult read(uint8_t* dst, size_t max) override {
    if (next_ < chunks_.size()) {
      const std::string& c = chunks_[next_++];
      EXPECT_LE(c.size(), max);
      std::memcpy(dst, c.data(), c.size());
      return IoResult{static_cast<long>(c.size()), 0};
    }
    switch (then_) {
      case Then::End: return IoResult{};
      case Then::Refusal: return IoResult{-1, EIO};
      case Then::MemoryRefused: throw std::bad_alloc();
    }
    return IoResult{};
  }
  Compression format() const override { return Compression::Gzip; }
  StreamDamage damage() const override { return StreamDamage::None; }

 private:
  std::vector<std::string> chunks_;
  size_t next_ = 0;
  Then then_;
};

TEST_F(DecompressionThreadRuns, ARefusalOnItsThreadComesToTheReaderAfterTheBytesBeforeIt) {
  using Then = ScriptedDecompressor::Then;
  for (Then then : {Then::Refusal, Then::MemoryRefused}) {
    std::unique_ptr<Decompressor> d = std::make_unique<ScriptedDecompressor>(std::vector<std::string>{"one ", "two"}, then);
    auto t = DecompressionThread::start(d, 64, 2);
    ASSERT_NE(t, nullptr);
    uint8_t buffer[64];
    std::string got;
    // Seven is "one " and "two" together, 4 + 3 bytes. Whether they come in one read or two is
    // left open; a failure that overtook them would give no positive value and end the test here.
    while (got.size() < 7) {
      IoResult r = t->read(buffer, sizeof buffer);
      ASSERT_GT(r.value, 0);
      got.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(r.value));
    }
    EXPECT_EQ(got, "one two");
    // Asked twice, as the failure has to be kept, not used up by the first read. The bad_alloc was
    // thrown on the decompression thread and must be thrown anew on this one.
    for (int again = 0; again < 2; ++again) {
      if (then == Then::Refusal) {
        EXPECT_EQ(t->read(buffer, sizeof buffer).error, EIO);
      } else {
        EXPECT_THROW(t->read(buffer, sizeof buffer), std::bad_alloc);
      }
    }
  }
}

// The log's compressed bytes come through a pipe, read by the file system
// seam on the decompression thread.
CompressedReader pipeReader(int fd) {
  return [fd](uint8_t* dst, size_t max) { return posixFileSystem().read(fd, dst, max); };
}

TEST_F(DecompressionThreadRuns, ARunRequestEndsTheReadersWaitAndNothingIsLost) {
  const std::string log = sampleLog(300'000);
  for (const Packed& p : everyFormat(log)) {
    Pipe pipe;
    ASSERT_TRUE(pipe.ok());
    const size_t first = kCompressionMagicBytes;
    auto head = reinterpret_cast<const uint8_t*>(p.stream.data());
    // The magic goes in by hand and the pipe is still empty, so there is nothing to decode and the
    // reader must wait. `pipe` is declared before `d` and `t`, and so outlives the thread that
    // reads its descriptor.
    std::unique_ptr<Decompressor> d = p.open({head, first}, pipeReader(pipe.reader()));
    auto t = DecompressionThread::start(d, 1 << 16, 2);
    ASSERT_NE(t, nullptr);

    const int reader = threadId();
    std::thread poster([&] {
      // Posting waits until the reader is inside poll, so that a wait is really ended, not a
      // request found beforehand. The bit is set before the wake: a reader woken first could find
      // no request.
      ASSERT_TRUE(waitUntilInCall(::getpid(), reader, SYS_poll));
      pending.fetch_or(kBreak);
      wakeRunThread();
    });
    uint8_t buffer[4096];
    IoResult cut = t->read(buffer, sizeof buffer);
    poster.join();
    EXPECT_EQ(cut.error, EINTR) << p.name;
    EXPECT_EQ(classifyError(cut.error), IoFailure::Interrupted);
    pending.store(0);
    requestsTaken();

    // Writing needs its own thread, because a write to a full pipe blocks until the other end is
    // drained. Closing the write end gives the end of file; without it the decompressor would wait
    // for more input.
    std::thread writer([&] {
      pipe.write(std::string_view(p.stream).substr(first));
      pipe.closeWriter();
    });
    Drained got = drain(*t, sizeof buffer);
    writer.join();
    EXPECT_EQ(got.error, 0) << p.name;
    EXPECT_TRUE(got.bytes == log) << p.name;
  }
}

TEST_F(DecompressionThreadRuns, StopsWhereverItsThreadWaits) {
  const std::string log = sampleLog(2'000'000);
  const std::vector<Packed> all = everyFormat(log);
  if (all.empty()) GTEST_SKIP() << "this build has no decompressor";
  const Packed& p = all.front();
  auto head = reinterpret_cast<const uint8_t*>(p.stream.data());
  {
    // In the lower reader, on a pipe nobody writes.
    Pipe pipe;
    std::unique_ptr<Decompressor> d = p.open({head, kCompressionMagicBytes}, pipeReader(pipe.reader()));
    auto t = DecompressionThread::start(d, 1 << 16, 2);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(waitUntilInCall(::getpid(), kAnyThread, SYS_read, "pipe:"));
    // Nobody writes to this pipe, so the destructor has to get the thread out of its read by
    // itself; if it couldn't, the test would hang here.
    t.reset();
  }
  {
    // For a free block, its blocks all full and the reader reading none.
    std::unique_ptr<Decompressor> d = decompressorOver(p.stream, 1 << 16, p.open);
    auto t = DecompressionThread::start(d, 4096, 2);
    ASSERT_NE(t, nullptr);
    uint8_t buffer[10];
    // Ten bytes taken from a block of 4096 leave that block in use, so no block comes free and the
    // thread has to wait for one.
    ASSERT_EQ(t->read(buffer, sizeof buffer).value, 10);
    ASSERT_TRUE(waitUntilInCall(::getpid(), kAnyThread, SYS_poll));
    t.reset();
  }
}

}  // namespace
}  // namespace logsift::testing
