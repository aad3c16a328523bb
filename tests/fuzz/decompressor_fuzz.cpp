// Any compressed input, damaged or cut as it may be: every decompressor
// ends, by the stream's end or by damage that stays, within bounded
// output; how the compressed bytes are split between the lower reader's
// calls and how much each read asks for changes neither the outcome nor a
// cleanly ended stream's bytes; and both gzip inflaters agree on a stream
// both read to its end.
//
// Input: the first byte chooses the split (the lower reader's chunk and
// the read's room); the rest is the stream, given to each decompressor
// whatever its first bytes (those with a known magic also through the
// magic's own choice).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "broken.h"
#include "platform/decompressor.h"
#include "platform/decompressor_formats.h"

using namespace logsift;
using logsift::fuzz::broken;

namespace {

constexpr size_t kMostOutput = size_t{4} << 20;

struct Outcome {
  std::string bytes;
  enum Kind { End, Damaged, MemoryRefused, TooLong } kind = End;
  StreamDamage damage = StreamDamage::None;
};

using Maker = std::unique_ptr<Decompressor> (*)(std::span<const uint8_t>, CompressedReader);

Outcome decompress(Maker open, const std::string& stream, size_t first, size_t chunk, size_t room) {
  size_t at = first;
  CompressedReader lower = [&](uint8_t* dst, size_t max) {
    size_t n = std::min({max, chunk, stream.size() - at});
    std::memcpy(dst, stream.data() + at, n);
    at += n;
    return IoResult{static_cast<long>(n), 0};
  };
  Outcome o;
  std::string buffer(room, '\0');
  try {
    auto d = open({reinterpret_cast<const uint8_t*>(stream.data()), first}, lower);
    if (d == nullptr) broken("no decompressor for a known magic");
    for (;;) {
      if (o.bytes.size() > kMostOutput) {
        o.kind = Outcome::TooLong;
        return o;
      }
      IoResult got = d->read(reinterpret_cast<uint8_t*>(buffer.data()), room);
      if (got.error == kDamagedData) {
        o.kind = Outcome::Damaged;
        o.damage = d->damage();
        if (o.damage == StreamDamage::None) broken("damage reported without its kind");
        if (d->read(reinterpret_cast<uint8_t*>(buffer.data()), room).error != kDamagedData) {
          broken("the damage did not stay");
        }
        return o;
      }
      if (got.error != 0) broken("error " + std::to_string(got.error) + " from a lower reader that never refuses");
      if (got.value == 0) {
        if (d->damage() != StreamDamage::None) broken("an end with damage");
        return o;
      }
      if (static_cast<size_t>(got.value) > room) broken("a read gave more than its room");
      o.bytes.append(buffer.data(), static_cast<size_t>(got.value));
    }
  } catch (const std::bad_alloc&) {
    o.kind = Outcome::MemoryRefused;
  }
  return o;
}

void compare(const char* what, const Outcome& a, const Outcome& b) {
  if (a.kind == Outcome::TooLong || b.kind == Outcome::TooLong) return;
  if (a.kind != b.kind) broken(std::string(what) + ": the outcome depends on the split");
  if (a.kind == Outcome::Damaged && a.damage != b.damage) broken(std::string(what) + ": the damage depends on the split");
  if (a.kind == Outcome::End && a.bytes != b.bytes) broken(std::string(what) + ": the bytes depend on the split");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 1) return 0;
  size_t chunk = 1 + static_cast<size_t>(bytes[0] & 0x0F) * 97;
  size_t room = 1 + static_cast<size_t>(bytes[0] >> 4) * 1031;
  std::string stream(reinterpret_cast<const char*>(bytes + 1), size - 1);
  size_t first = std::min(stream.size(), kCompressionMagicBytes);

  struct Named {
    const char* name;
    Maker open;
  };
  const Named makers[] = {
#ifdef LOGSIFT_HAVE_ISAL
      {"gzip by ISA-L", &openGzipIsal},
#endif
#ifdef LOGSIFT_HAVE_ZLIB
      {"gzip by zlib", &openGzipZlib},
#endif
#ifdef LOGSIFT_HAVE_ZSTD
      {"zstd", &openZstd},
#endif
#ifdef LOGSIFT_HAVE_XZ
      {"xz", &openXz},
#endif
#ifdef LOGSIFT_HAVE_BZIP2
      {"bzip2", &openBzip2},
#endif
  };
  for (const Named& m : makers) {
    Outcome split = decompress(m.open, stream, 0, chunk, room);
    Outcome whole = decompress(m.open, stream, first, SIZE_MAX, 1 << 20);
    compare(m.name, split, whole);
  }
#if defined(LOGSIFT_HAVE_ISAL) && defined(LOGSIFT_HAVE_ZLIB)
  Outcome isal = decompress(&openGzipIsal, stream, first, SIZE_MAX, 1 << 20);
  Outcome zlib = decompress(&openGzipZlib, stream, first, SIZE_MAX, 1 << 20);
  if (isal.kind == Outcome::End && zlib.kind == Outcome::End && isal.bytes != zlib.bytes) {
    broken("the gzip inflaters read different bytes");
  }
#endif
  if (canDecompress(recognizeCompression({reinterpret_cast<const uint8_t*>(stream.data()), first}))) {
    decompress(&openDecompressor, stream, first, chunk, room);
  }
  return 0;
}
