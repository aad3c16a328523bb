// Reads a compressed log through logsift's decompressing source and counts
// its bytes and spaces, for timing the source against the formats' own
// commands (bench/decompress_compare.py).
//
//   logsift_decompress FILE [thread|take|direct]
//
// thread (the default): decompressed on its own thread and copied into
// pieces of 512 KiB, as a reader of the log would take them; take: the
// thread's blocks looked at in place; direct: decompressed on this thread.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/decompression_thread.h"
#include "platform/decompressor.h"
#include "platform/file_system.h"

using namespace logsift;

namespace {

size_t spaces(const uint8_t* data, size_t size) {
  size_t n = 0;
  for (size_t i = 0; i < size; ++i) n += data[i] == ' ';
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: logsift_decompress FILE [thread|take|direct]\n");
    return 2;
  }
  std::string how = argc > 2 ? argv[2] : "thread";
  FileSystem& fs = posixFileSystem();
  IoResult opened = fs.openRead(argv[1]);
  if (opened.error != 0) {
    std::fprintf(stderr, "%s: %s\n", argv[1], std::strerror(opened.error));
    return 1;
  }
  int fd = static_cast<int>(opened.value);
  uint8_t first[kCompressionMagicBytes];
  IoResult got = fs.read(fd, first, sizeof first);
  if (got.error != 0) return 1;
  std::unique_ptr<Decompressor> source = openDecompressor(
      {first, static_cast<size_t>(got.value)}, [&fs, fd](uint8_t* dst, size_t max) { return fs.read(fd, dst, max); });
  if (source == nullptr) {
    std::fprintf(stderr, "%s: not a compressed log this build reads\n", argv[1]);
    return 1;
  }
  size_t bytes = 0, counted = 0;
  int error = 0;
  if (how == "take") {
    std::unique_ptr<DecompressionThread> t = DecompressionThread::start(source);
    if (t == nullptr) return 1;
    for (;;) {
      const uint8_t* data = nullptr;
      IoResult r = t->next(data);
      if (r.value <= 0) {
        error = r.error;
        break;
      }
      bytes += static_cast<size_t>(r.value);
      counted += spaces(data, static_cast<size_t>(r.value));
      t->release();
    }
  } else {
    std::unique_ptr<ByteSource> reader;
    if (how == "direct") {
      reader = std::move(source);
    } else {
      reader = DecompressionThread::start(source);
      if (reader == nullptr) return 1;
    }
    std::vector<uint8_t> piece(512 << 10);
    for (;;) {
      IoResult r = reader->read(piece.data(), piece.size());
      if (r.value <= 0) {
        error = r.error;
        break;
      }
      bytes += static_cast<size_t>(r.value);
      counted += spaces(piece.data(), static_cast<size_t>(r.value));
    }
  }
  std::printf("%zu bytes, %zu spaces%s\n", bytes, counted, error != 0 ? ", then an error" : "");
  fs.close(fd);
  return error != 0 ? 1 : 0;
}
