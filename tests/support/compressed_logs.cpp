/*
 * Builds compressed test data in two ways, through a shell command working on files in a scratch
 * directory or through a library call in memory, and feeds such data back through a reader of
 * bounded chunks. The library makers compress in a single call, so each sizes its output for the
 * worst case first and cuts it to the length written afterwards. For the way back,
 * decompressorOver splits the data into first bytes and a reader over the rest, and drain reads a
 * source to its end, a failure or a limit.
 */
#include "support/compressed_logs.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "rig/scratch_dir.h"

#ifdef LOGSIFT_HAVE_ZLIB
#include <zlib.h>
#endif
#ifdef LOGSIFT_HAVE_ZSTD
#include <zstd.h>
#endif
#ifdef LOGSIFT_HAVE_XZ
#include <lzma.h>
#endif
#ifdef LOGSIFT_HAVE_BZIP2
#include <bzlib.h>
#endif

namespace logsift::testing {

std::string sampleLog(size_t bytes, uint32_t seed) {
  static const char* const kWords[] = {"INFO",  "WARN",    "ERROR", "request", "served", "user",  "session",
                                       "cache", "timeout", "query", "rows",    "worker", "token", "flushed"};
  // The + 1 keeps seed 0 from giving state 0, which the xorshift steps below could never leave.
  uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  std::string text;
  text.reserve(bytes + 64);
  while (text.size() < bytes) {
    // The number runs from 10 to 59, so it has two digits without padding.
    text += "2024-03-05 12:" + std::to_string(10 + next() % 50) + " ";
    for (int words = 3 + static_cast<int>(next() % 8); words > 0; --words) {
      text += kWords[next() % std::size(kWords)];
      text += ' ';
      if (next() % 3 == 0) text += std::to_string(next() % 100000) + ' ';
    }
    text += "\r\n";
  }
  // The loop stops after a whole line, mostly past the size asked for; the cut makes the size
  // exact, so the last line may end mid-word and without its CR LF.
  text.resize(bytes);
  return text;
}

std::optional<std::string> compressWithCommand(const std::string& command, std::string_view data) {
  ScratchDir dir;
  dir.write("in", data);
  std::string line = command + " <'" + dir.file("in") + "' >'" + dir.file("out") + "' 2>/dev/null";
  // The shell gives a nonzero status for a command it can't find as well as for one that fails, so
  // both end here; the message itself goes to /dev/null.
  if (std::system(line.c_str()) != 0) return std::nullopt;
  return dir.read("out");
}

#ifdef LOGSIFT_HAVE_ZLIB
namespace {

// `data` as one gzip member, its header `header` where one is given.
std::string deflated(std::string_view data, int level, gz_header* header, size_t headerBytes) {
  z_stream s{};
  // 15 asks for the largest window, and the added 16 makes zlib write a gzip header and trailer
  // instead of its own.
  if (deflateInit2(&s, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  if (header != nullptr) deflateSetHeader(&s, header);
  // One deflate call with Z_FINISH must end the stream, so the buffer has to hold everything: the
  // bound for the data, plus room for the header's fields.
  std::string out(deflateBound(&s, static_cast<uLong>(data.size())) + headerBytes + 64, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

}  // namespace
#endif

std::string gzipWithZlib(std::string_view data, int level) {
#ifdef LOGSIFT_HAVE_ZLIB
  return deflated(data, level, nullptr, 0);
#else
  (void)data, (void)level;
  return {};
#endif
}

std::string gzipWithHeader(std::string_view data, const GzipFields& fields) {
#ifdef LOGSIFT_HAVE_ZLIB
  // zlib takes non-const pointers and reads the fields only while it deflates, so these copies
  // must live until deflated returns.
  std::string extra = fields.extra, name = fields.name, comment = fields.comment;
  gz_header h{};
  h.text = 1;
  // A fixed time, not the clock's, so that the same input gives the same header in each run.
  h.time = 1709640000;
  h.os = 3;
  // A field whose pointer stays null is left out of the header. The extra field carries its length
  // and may hold zero bytes; name and comment end at their first zero byte.
  if (!extra.empty()) {
    h.extra = reinterpret_cast<Bytef*>(extra.data());
    h.extra_len = static_cast<uInt>(extra.size());
  }
  if (!name.empty()) h.name = reinterpret_cast<Bytef*>(name.data());
  if (!comment.empty()) h.comment = reinterpret_cast<Bytef*>(comment.data());
  h.hcrc = fields.headerCrc ? 1 : 0;
  return deflated(data, 6, &h, extra.size() + name.size() + comment.size());
#else
  (void)data, (void)fields;
  return {};
#endif
}

std::string zstdWithLibrary(std::string_view data, int level, bool checksum) {
#ifdef LOGSIFT_HAVE_ZSTD
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, level);
  ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, checksum ? 1 : 0);
  std::string out(ZSTD_compressBound(data.size()), '\0');
  size_t n = ZSTD_compress2(c, out.data(), out.size(), data.data(), data.size());
  ZSTD_freeCCtx(c);
  // The result is either a size or an error code, so it must be tested before it is used as a
  // length.
  if (ZSTD_isError(n)) return {};
  out.resize(n);
  return out;
#else
  (void)data, (void)level, (void)checksum;
  return {};
#endif
}

std::string xzWithLibrary(std::string_view data, int preset) {
#ifdef LOGSIFT_HAVE_XZ
  std::string out(lzma_stream_buffer_bound(data.size()), '\0');
  // The encoder writes from this position and moves it on, so afterwards it is the compressed
  // length.
  size_t pos = 0;
  if (lzma_easy_buffer_encode(static_cast<uint32_t>(preset), LZMA_CHECK_CRC64, nullptr,
                              reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                              reinterpret_cast<uint8_t*>(out.data()), &pos, out.size()) != LZMA_OK) {
    return {};
  }
  out.resize(pos);
  return out;
#else
  (void)data, (void)preset;
  return {};
#endif
}

std::string bzip2WithLibrary(std::string_view data, int blocks100k) {
#ifdef LOGSIFT_HAVE_BZIP2
  // Goes in as the room available and comes back as the bytes used. bzip2 can enlarge its input by
  // up to 1% and 600 bytes: 10000 bytes get 10700.
  unsigned size = static_cast<unsigned>(data.size() + data.size() / 100 + 600);
  std::string out(size, '\0');
  if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()),
                               static_cast<unsigned>(data.size()), blocks100k, 0, 0) != BZ_OK) {
    return {};
  }
  out.resize(size);
  return out;
#else
  (void)data, (void)blocks100k;
  return {};
#endif
}

std::string skippableZstdFrame(std::string_view payload) {
  std::string frame = "\x5A\x2A\x4D\x18";
  uint32_t n = static_cast<uint32_t>(payload.size());
  // The payload's length as four bytes, lowest first: 300 becomes 2C 01 00 00.
  for (int i = 0; i < 4; ++i) frame += static_cast<char>((n >> (8 * i)) & 0xFF);
  frame += payload;
  return frame;
}

CompressedReader readerOver(std::string bytes, size_t chunk) {
  // The position is shared, so copies of the reader go on from one another instead of starting
  // again.
  auto at = std::make_shared<size_t>(0);
  return [bytes = std::move(bytes), chunk, at](uint8_t* dst, size_t max) {
    // Ten bytes with a chunk of 4 come as 4, 4, 2 and then 0, which drain takes for the end.
    size_t n = std::min({max, chunk, bytes.size() - *at});
    std::memcpy(dst, bytes.data() + *at, n);
    *at += n;
    return IoResult{static_cast<long>(n), 0};
  };
}

Drained drain(ByteSource& source, size_t max, size_t limit) {
  Drained d;
  std::string buffer(max, '\0');
  for (;;) {
    // Tested before each read, so the result may pass the limit by up to max - 1 bytes: limit 10
    // with reads of 4 stops at 12. A source that ends exactly at the limit counts as ran.
    if (d.bytes.size() >= limit) {
      d.ran = true;
      return d;
    }
    IoResult got = source.read(reinterpret_cast<uint8_t*>(buffer.data()), max);
    if (got.error == EINTR) continue;
    if (got.error != 0) {
      // The bytes that came before the failure stay in the result.
      d.error = got.error;
      return d;
    }
    if (got.value == 0) return d;
    d.bytes.append(buffer.data(), static_cast<size_t>(got.value));
  }
}

std::unique_ptr<Decompressor> decompressorOver(std::string_view compressed, size_t chunk, DecompressorMaker open) {
  // Data shorter than the magic length is handed over whole, and the reader then starts at its
  // end.
  size_t first = std::min(compressed.size(), kCompressionMagicBytes);
  auto bytes = reinterpret_cast<const uint8_t*>(compressed.data());
  return open(std::span<const uint8_t>(bytes, first), readerOver(std::string(compressed.substr(first)), chunk));
}

}  // namespace logsift::testing
