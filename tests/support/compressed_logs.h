// Compressed logs for the tests: a sample log text, compressed by the
// system's own commands and by the libraries, and the reading of a byte
// source to its end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/decompressor.h"

namespace logsift::testing {

// A log-like text of `bytes` bytes, lines of words and numbers ended by
// CR LF, the same for the same seed.
std::string sampleLog(size_t bytes, uint32_t seed = 1);

// `data` through a command that compresses standard input to standard
// output ("gzip -6 -c"); nullopt when the command is missing or fails.
std::optional<std::string> compressWithCommand(const std::string& command, std::string_view data);

// Made with the libraries, in process. Each is empty where this build
// lacks the library.
std::string gzipWithZlib(std::string_view data, int level = 6);
// A gzip member whose header holds the fields that are not empty, and its
// own CRC with `headerCrc`.
struct GzipFields {
  std::string extra, name, comment;
  bool headerCrc = false;
};
std::string gzipWithHeader(std::string_view data, const GzipFields& fields);
std::string zstdWithLibrary(std::string_view data, int level = 3, bool checksum = true);
std::string xzWithLibrary(std::string_view data, int preset = 6);
std::string bzip2WithLibrary(std::string_view data, int blocks100k = 9);
// A zstd skippable frame holding `payload`.
std::string skippableZstdFrame(std::string_view payload);

// A lower reader over `bytes`, giving at most `chunk` bytes a call.
CompressedReader readerOver(std::string bytes, size_t chunk);

// What a byte source gave until its end or its first failure.
struct Drained {
  std::string bytes;
  int error = 0;      // 0 for a clean end
  bool ran = false;   // stopped at `limit` bytes: neither an end nor a failure came
};
// Reads `source` in reads of at most `max` bytes, passing over EINTR.
Drained drain(ByteSource& source, size_t max, size_t limit = size_t{64} << 20);

// A decompressor over the whole of `compressed`, its first bytes given
// as first bytes and the rest read in chunks of `chunk`; `open` is
// openDecompressor or one format's maker.
using DecompressorMaker = std::unique_ptr<Decompressor> (*)(std::span<const uint8_t>, CompressedReader);
std::unique_ptr<Decompressor> decompressorOver(std::string_view compressed, size_t chunk,
                                               DecompressorMaker open = &openDecompressor);

}  // namespace logsift::testing
