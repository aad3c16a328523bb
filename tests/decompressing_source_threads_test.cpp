// The source beneath an input file's reader: plain bytes given as they
// come, whatever part of a magic they begin with; a compressed file told
// by its first bytes however they trickle in, read decompressed, never at
// offsets; a signal's cut while the first bytes come loses none of them.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "support/compressed_logs.h"
#include "textio/decompressing_source.h"

namespace logsift::testing {
namespace {

// A file given in chunks, an interruption before every `interruptEvery`-th
// read; a plain file (read at offsets too) or a stream.
class ScriptedFile final : public RecordSource {
 public:
  ScriptedFile(std::string bytes, size_t chunk, bool plainFile, int interruptEvery = 0)
      : bytes_(std::move(bytes)), chunk_(chunk), plainFile_(plainFile), interruptEvery_(interruptEvery) {}
  IoResult read(uint8_t* dst, size_t count) override {
    if (interruptEvery_ > 0 && ++calls_ % interruptEvery_ == 0) return IoResult{-1, EINTR};
    size_t n = std::min({count, chunk_, bytes_.size() - at_});
    std::memcpy(dst, bytes_.data() + at_, n);
    at_ += n;
    return IoResult{static_cast<long>(n), 0};
  }
  bool readsAtOffsets() const override { return plainFile_; }
  // A stream's next read waits once what has come is read: here, when
  // `waits` is set (the test's writer is slow).
  bool mayWait() const override { return !plainFile_ && waits; }
  bool waits = false;
  IoResult readAt(uint8_t* dst, size_t count, uint64_t offset) const override {
    size_t from = std::min<size_t>(offset, bytes_.size());
    size_t n = std::min(count, bytes_.size() - from);
    std::memcpy(dst, bytes_.data() + from, n);
    return IoResult{static_cast<long>(n), 0};
  }

 private:
  std::string bytes_;
  size_t chunk_, at_ = 0;
  bool plainFile_;
  int interruptEvery_, calls_ = 0;
};

// Everything the source gives in reads of 512, passing over interruptions.
std::string readAll(DecompressingSource& s) {
  std::string out;
  uint8_t buffer[512];
  for (;;) {
    IoResult got = s.read(buffer, sizeof buffer);
    if (got.error == EINTR) continue;
    EXPECT_EQ(got.error, 0);
    if (got.value <= 0) return out;
    out.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(got.value));
  }
}

TEST(DecompressingSource, GivesPlainBytesAsTheyAreWhateverMagicTheyBeginLike) {
  const std::string text = sampleLog(5000);
  const std::string starts[] = {"", "\x1F", "\x1F\x8B", "\x28\xB5\x2F", "BZh9", "BZh91AY", std::string("\xFD" "7zX", 4)};
  for (const std::string& start : starts) {
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{4096}}) {
      for (bool plainFile : {false, true}) {
        DecompressingSource s(std::make_unique<ScriptedFile>(start + text, chunk, plainFile, 3));
        EXPECT_EQ(s.readsAtOffsets(), plainFile) << start.size() << " bytes of a magic, chunk " << chunk;
        EXPECT_TRUE(readAll(s) == start + text) << start.size() << " bytes of a magic, chunk " << chunk;
        EXPECT_EQ(s.readsAtOffsets(), plainFile);
      }
    }
  }
}

TEST(DecompressingSource, ReadsACompressedFileDecompressedInOrderOnly) {
  const std::string text = sampleLog(100'000);
  std::vector<std::string> streams = {gzipWithZlib(text), zstdWithLibrary(text), xzWithLibrary(text),
                                      bzip2WithLibrary(text)};
  for (const std::string& stream : streams) {
    if (stream.empty() || !canDecompress(recognizeCompression(
                              {reinterpret_cast<const uint8_t*>(stream.data()), kCompressionMagicBytes}))) {
      continue;
    }
    for (size_t chunk : {size_t{3}, size_t{65536}}) {
      for (bool plainFile : {false, true}) {
        DecompressingSource s(std::make_unique<ScriptedFile>(stream, chunk, plainFile, 2));
        EXPECT_FALSE(s.readsAtOffsets()) << "chunk " << chunk;
        EXPECT_TRUE(readAll(s) == text) << "chunk " << chunk;
        EXPECT_FALSE(s.readsAtOffsets());
        s.stop();
        uint8_t byte;
        EXPECT_EQ(s.read(&byte, 1).error, EBADF) << "nothing is read once it let go";
      }
    }
  }
}

// Where the scan writes out what it found before a read: only where the
// read may wait for a writer. Plain bytes wait as their file does, but
// never while the first bytes kept are given; decompressed bytes never
// wait over a plain file, and over a stream only while no decoded block is
// in hand.
TEST(DecompressingSource, SaysAReadMayWaitOnlyWhereItWouldWaitForTheLogsWriter) {
  const std::string text = sampleLog(20'000);
  {
    auto file = std::make_unique<ScriptedFile>("\x1F" + text, 1, false);
    ScriptedFile& f = *file;
    DecompressingSource s(std::move(file));
    f.waits = true;
    EXPECT_TRUE(s.mayWait()) << "before the first read, as the stream";
    uint8_t byte;
    ASSERT_EQ(s.read(&byte, 1).value, 1);  // "\x1F", then "2" tells: no magic
    EXPECT_FALSE(s.mayWait()) << "the first bytes kept are in hand";
    ASSERT_EQ(s.read(&byte, 1).value, 1);
    EXPECT_TRUE(s.mayWait());
    f.waits = false;
    EXPECT_FALSE(s.mayWait());
  }
  std::string packed = gzipWithZlib(text);
  if (packed.empty() || !canDecompress(Compression::Gzip)) GTEST_SKIP() << "this build has no gzip";
  for (bool plainFile : {true, false}) {
    SCOPED_TRACE(plainFile ? "over a plain file" : "over a stream");
    auto file = std::make_unique<ScriptedFile>(packed, 4096, plainFile);
    ScriptedFile& f = *file;
    f.waits = true;
    DecompressingSource s(std::move(file));
    uint8_t buffer[512];
    ASSERT_GT(s.read(buffer, sizeof buffer).value, 0);
    for (;;) {
      if (plainFile) {
        EXPECT_FALSE(s.mayWait());
      }
      // The event: the decompression thread has published a block.
      for (auto start = std::chrono::steady_clock::now();
           s.mayWait() && std::chrono::steady_clock::now() - start < std::chrono::seconds(60);)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ASSERT_FALSE(s.mayWait()) << "a decoded block in hand";
      IoResult got = s.read(buffer, sizeof buffer);
      ASSERT_GE(got.value, 0);
      if (got.value == 0) break;
    }
    EXPECT_FALSE(s.mayWait()) << "at the end";
  }
}

}  // namespace
}  // namespace logsift::testing
