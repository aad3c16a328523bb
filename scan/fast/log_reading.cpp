/*
 * Fills a buffer from a file offset, repeating short reads until the stretch is full, the data
 * ends or a read is refused. Bytes delivered before an end or a refusal stay counted.
 */
#include "scan/fast/log_reading.h"

#include <algorithm>
#include <cstring>

#include "textio/file_channel.h"

namespace logsift {

namespace {

constexpr size_t kBlock = kDiskRecordBytes;

}  // namespace

StretchRead readStretch(FileSystem& fs, int fd, uint8_t* dst, size_t want, uint64_t offset) {
  StretchRead r;
  bool blockwise = false;
  while (r.count < want) {
    uint64_t at = offset + r.count;
    size_t request = want - r.count;
    // At offset 1000 this asks for 24 bytes, up to the grid line at 1024.
    if (blockwise) request = std::min<size_t>(request, kBlock - at % kBlock);
    IoResult got = fs.readAt(fd, dst + r.count, request, at);
    if (got.error != 0) {
      if (!blockwise && request > kBlock) {
        blockwise = true;
        continue;
      }
      r.end = DataEnd::Kind::Stop;
      r.error = got.error;
      return r;
    }
    if (got.value <= 0) {
      r.end = DataEnd::Kind::Flush;
      return r;
    }
    const uint8_t* from = dst + r.count;
    r.count += static_cast<size_t>(got.value);
    if (const void* mark = std::memchr(from, kEndOfDataMark, static_cast<size_t>(got.value))) {
      // Cuts the count back to exclude the mark and what follows it.
      r.count = static_cast<size_t>(static_cast<const uint8_t*>(mark) - dst);
      r.end = DataEnd::Kind::Flush;
      return r;
    }
  }
  return r;
}

}  // namespace logsift
