// The source beneath an input file's reader: plain bytes given as they
// come, whatever part of a magic they begin with; a compressed file told
// by its first bytes however they trickle in, read decompressed, never at
// offsets; a signal's cut while the first bytes come loses none of them.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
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

}  // namespace
}  // namespace logsift::testing
