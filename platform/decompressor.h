// Compressed logs read in place: a log whose first bytes are the magic of
// gzip, zstd, xz or bzip2 is read through a decompressor, whatever its
// name. The layers above see a source of bytes and nothing of the formats.
//
// A decompressor takes its compressed bytes from a lower reader, a call
// over the log's descriptor (a FileSystem read), so that the waits and
// signals of the file system seam hold for it as for any read. It reads
// the stream whole: the members of a gzip file, the frames of a zstd file
// (skippable frames passed over), the streams of an xz or a bzip2 file, one
// after another, as one run of bytes. Bytes after a complete member that
// do not begin another are damage, as are bytes the format refuses and a
// stream that ends before its last member does: the source delivers what
// it decoded before them and then fails its read with kDamagedData.
#pragma once
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "platform/file_system.h"

namespace logsift {

enum class Compression : uint8_t { None, Gzip, Zstd, Xz, Bzip2 };

// How many first bytes recognizeCompression looks at, at most.
inline constexpr size_t kCompressionMagicBytes = 10;

// The format whose magic `first` begins with; None for any other bytes,
// and for fewer bytes than the magic. A bzip2 stream is known by its
// "BZh" and level digit and the magic of its first block (or of its end),
// so that a text that begins with "BZh9" stays text.
Compression recognizeCompression(std::span<const uint8_t> first);

// Whether more bytes after `first` could still make it begin with a magic
// this build reads: true for a part of one, false for whole magics (ask
// recognizeCompression) and for bytes that begin none.
bool mayBecomeMagic(std::span<const uint8_t> first);

// Whether this build reads the format (its library was found).
bool canDecompress(Compression format);

// The most memory a decoder may take for its window: 256 MiB, twice what
// zstd's command allows without being told and four times what xz's
// largest preset takes. A stream that needs more is refused as memory
// is refused (std::bad_alloc), however much the system would grant.
inline constexpr int kMostWindowLog = 28;
inline constexpr uint64_t kMostDecoderMemory = uint64_t{1} << kMostWindowLog;

// The error number of a read that met damaged or cut-short compressed
// data. The file channels treat it as a refused read (classifyError: Other).
inline constexpr int kDamagedData = EBADMSG;

// Bytes read in order from their start: read gives up to `max` bytes
// (value > 0), 0 at the end, or an error: the lower reader's own refusal
// as it came (EINTR when a signal cut its wait short: take the requests and
// read again; nothing is lost), or kDamagedData, which every later read
// gives again. A memory refusal throws std::bad_alloc.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual IoResult read(uint8_t* dst, size_t max) = 0;
  // Whether a read now returns at once, whatever the lower reader does:
  // decoded bytes in hand, or the end or a failure to tell. A source that
  // cannot tell says no.
  virtual bool ready() const { return false; }
};

// The compressed bytes: as FileSystem::read, up to `max` bytes into `dst`,
// 0 at the end, {-1, errno} for a refusal.
using CompressedReader = std::function<IoResult(uint8_t* dst, size_t max)>;

// What stopped a decompressor short of its stream's end.
enum class StreamDamage : uint8_t {
  None,
  Corrupt,    // bytes the format refuses, or a check that does not match
  Truncated,  // the compressed bytes ended inside a member
};

// A read never waits on the lower reader while it holds decoded bytes: it
// gives them first, so that bytes that came are searched before the next
// compressed bytes are waited for.
class Decompressor : public ByteSource {
 public:
  virtual Compression format() const = 0;
  virtual StreamDamage damage() const = 0;
};

// A decompressor for the stream whose first bytes are `first` (already
// read from the log; they are its input's start) and whose further bytes
// come from `lower`. Null when `first` holds no magic this build reads.
std::unique_ptr<Decompressor> openDecompressor(std::span<const uint8_t> first, CompressedReader lower);

}  // namespace logsift
