/*
 * Recognizes a compressed stream by its first bytes, opens the decoder this build has for it, and
 * joins the output of its members into one run of bytes. The first bytes are copied into
 * CompressedInput, so that decoding begins with them, and refill() appends what the lower reader
 * gives. FormatDecompressor::read alternates between decoding a member and standing between two,
 * where it checks that what follows may begin another. Damage is kept in damage_ and told only
 * after the bytes decoded before it.
 */
#include "platform/decompressor.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "platform/decompressor_formats.h"

namespace logsift {

namespace {

bool startsWith(std::span<const uint8_t> bytes, std::initializer_list<uint8_t> magic, size_t at = 0) {
  if (bytes.size() < at + magic.size()) return false;
  return std::equal(magic.begin(), magic.end(), bytes.begin() + static_cast<ptrdiff_t>(at));
}

// Whether `bytes` agree with `magic` as far as either goes.
bool agrees(std::span<const uint8_t> bytes, std::initializer_list<uint8_t> magic) {
  // Only the common length is compared: {0x1F} agrees with the gzip magic, {0x1F, 0x00} does not,
  // and empty bytes agree with anything.
  size_t n = std::min(bytes.size(), magic.size());
  return std::equal(magic.begin(), magic.begin() + n, bytes.begin());
}

// Whether `bytes`, what follows a complete member, may begin another.
bool mayBeginMember(Compression format, std::span<const uint8_t> bytes) {
  // `bytes` must not be empty, since the Zstd case reads bytes[0]; both callers see to that. A
  // beginning too short to decide passes and is left to the decoder.
  switch (format) {
    case Compression::Gzip: return agrees(bytes, {0x1F, 0x8B, 0x08});
    case Compression::Zstd:
      return agrees(bytes, {0x28, 0xB5, 0x2F, 0xFD}) ||
             ((bytes[0] & 0xF0) == 0x50 && agrees(bytes.subspan(1), {0x2A, 0x4D, 0x18}));
    case Compression::Bzip2: return agrees(bytes, {'B', 'Z', 'h'}) && (bytes.size() < 4 || (bytes[3] >= '1' && bytes[3] <= '9'));
    case Compression::Xz: return true;  // its decoder reads the streams after the first itself
    case Compression::None: break;
  }
  return false;
}

}  // namespace

Compression recognizeCompression(std::span<const uint8_t> first) {
  // Deflate is the one method gzip defines.
  if (startsWith(first, {0x1F, 0x8B, 0x08})) return Compression::Gzip;
  if (startsWith(first, {0x28, 0xB5, 0x2F, 0xFD})) return Compression::Zstd;
  // A skippable frame (magic 0x184D2A50 to 0x184D2A5F) may come first.
  if (first.size() >= 4 && (first[0] & 0xF0) == 0x50 && startsWith(first, {0x2A, 0x4D, 0x18}, 1)) {
    return Compression::Zstd;
  }
  if (startsWith(first, {0xFD, '7', 'z', 'X', 'Z', 0x00})) return Compression::Xz;
  // Text could begin with BZh and a digit, so the six bytes after them must match too: a log
  // starting "BZh9 started" counts as uncompressed.
  if (startsWith(first, {'B', 'Z', 'h'}) && first.size() >= 4 && first[3] >= '1' && first[3] <= '9' &&
      (startsWith(first, {0x31, 0x41, 0x59, 0x26, 0x53, 0x59}, 4) ||
       startsWith(first, {0x17, 0x72, 0x45, 0x38, 0x50, 0x90}, 4))) {
    return Compression::Bzip2;
  }
  return Compression::None;
}

// Tells whether more bytes could still turn a short beginning into a magic: with gzip built in,
// {0x1F, 0x8B} could, {0x1F, 0x8B, 0x00} could not. A complete magic gives false, since nothing is
// left to wait for.
bool mayBecomeMagic(std::span<const uint8_t> first) {
  if (first.empty()) return true;
  if (recognizeCompression(first) != Compression::None) return false;
  size_t n = first.size();
  if (canDecompress(Compression::Gzip) && n < 3 && agrees(first, {0x1F, 0x8B, 0x08})) return true;
  if (canDecompress(Compression::Zstd) && n < 4 && mayBeginMember(Compression::Zstd, first)) return true;
  if (canDecompress(Compression::Xz) && n < 6 && agrees(first, {0xFD, '7', 'z', 'X', 'Z', 0x00})) return true;
  if (canDecompress(Compression::Bzip2) && n < kCompressionMagicBytes && mayBeginMember(Compression::Bzip2, first)) {
    std::span<const uint8_t> block = n > 4 ? first.subspan(4) : std::span<const uint8_t>();
    return agrees(block, {0x31, 0x41, 0x59, 0x26, 0x53, 0x59}) || agrees(block, {0x17, 0x72, 0x45, 0x38, 0x50, 0x90});
  }
  return false;
}

// The conditions here must match those in openDecompressor, or a format would be announced with no
// decoder behind it.
bool canDecompress(Compression format) {
  switch (format) {
    case Compression::None: return false;
#if defined(LOGSIFT_HAVE_ISAL) || defined(LOGSIFT_HAVE_ZLIB)
    case Compression::Gzip: return true;
#endif
#ifdef LOGSIFT_HAVE_ZSTD
    case Compression::Zstd: return true;
#endif
#ifdef LOGSIFT_HAVE_XZ
    case Compression::Xz: return true;
#endif
#ifdef LOGSIFT_HAVE_BZIP2
    case Compression::Bzip2: return true;
#endif
    default: return false;
  }
}

std::unique_ptr<Decompressor> openDecompressor(std::span<const uint8_t> first, [[maybe_unused]] CompressedReader lower) {
  switch (recognizeCompression(first)) {
#if defined(LOGSIFT_HAVE_ISAL)
    // With both libraries built in, ISA-L is the one used for gzip.
    case Compression::Gzip: return openGzipIsal(first, std::move(lower));
#elif defined(LOGSIFT_HAVE_ZLIB)
    case Compression::Gzip: return openGzipZlib(first, std::move(lower));
#endif
#ifdef LOGSIFT_HAVE_ZSTD
    case Compression::Zstd: return openZstd(first, std::move(lower));
#endif
#ifdef LOGSIFT_HAVE_XZ
    case Compression::Xz: return openXz(first, std::move(lower));
#endif
#ifdef LOGSIFT_HAVE_BZIP2
    case Compression::Bzip2: return openBzip2(first, std::move(lower));
#endif
    default: return nullptr;
  }
}

CompressedInput::CompressedInput(std::span<const uint8_t> first, CompressedReader lower)
    : lower_(std::move(lower)),
      buffer_(std::make_unique_for_overwrite<uint8_t[]>(first.size())),
      capacity_(first.size()),
      end_(first.size()) {
  // Copied, so the caller's bytes need not outlive this call. The buffer has no room to spare
  // until the first refill().
  if (!first.empty()) std::memcpy(buffer_.get(), first.data(), first.size());
}

IoResult CompressedInput::refill() {
  // Unread bytes move to the front: with begin_ 100 and end_ 300, the 200 left end up at 0 to 199.
  // Pointers into the buffer do not survive a refill.
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (capacity_ < end_ + kReadBytes) {
    auto larger = std::make_unique_for_overwrite<uint8_t[]>(end_ + kReadBytes);
    if (end_ > 0) std::memcpy(larger.get(), buffer_.get(), end_);
    buffer_ = std::move(larger);
    capacity_ = end_ + kReadBytes;
  }
  IoResult got = lower_(buffer_.get() + end_, kReadBytes);
  // The unread bytes are kept on an error, so the call can be repeated.
  if (got.error != 0) return got;
  if (got.value <= 0) {
    ended_ = true;
    return IoResult{};
  }
  end_ += static_cast<size_t>(got.value);
  return got;
}

FormatDecompressor::FormatDecompressor(Compression format, std::span<const uint8_t> first, CompressedReader lower)
    : format_(format), input_(first, std::move(lower)) {}

IoResult FormatDecompressor::read(uint8_t* dst, size_t max) {
  if (damage_ != StreamDamage::None) return IoResult{-1, kDamagedData};
  if (ended_ || max == 0) return IoResult{};
  size_t given = 0;
  for (;;) {
    if (betweenMembers_) {
      if (input_.size() > 0) {
        if (!mayBeginMember(format_, {input_.data(), input_.size()})) {
          damage_ = StreamDamage::Corrupt;
          break;
        }
        nextMember();
        betweenMembers_ = false;
      } else if (input_.ended()) {
        ended_ = true;
        break;
      } else {
        if (given > 0) break;
        IoResult got = input_.refill();
        // betweenMembers_ is still set, so the next read resumes at this point.
        if (got.error != 0) return got;
        continue;
      }
    }
    // Once the input has ended, the buffer holds all that is left, and the decoder is told so.
    bool finish = input_.ended();
    DecodeStep step = decode(input_.data(), input_.size(), dst + given, max - given, finish);
    input_.take(step.taken);
    given += step.given;
    if (step.kind == DecodeStep::Corrupt) {
      damage_ = StreamDamage::Corrupt;
      break;
    }
    if (step.kind == DecodeStep::Truncated) {
      damage_ = StreamDamage::Truncated;
      break;
    }
    if (step.kind == DecodeStep::MemberEnd) {
      betweenMembers_ = true;
      // `dst` may be full here: if input is left, the next member begins and decode() is called
      // with room for 0 bytes.
      continue;
    }
    if (given == max) break;
    // A decoder that moved may hold more output for no further input.
    if (step.taken > 0 || step.given > 0) continue;
    // It wants input: what it gave goes first, since the input may wait.
    if (given > 0) break;
    if (finish) {
      damage_ = StreamDamage::Truncated;
      break;
    }
    // When this refill finds the end, decode() runs once more with `finish` true before the member
    // counts as truncated.
    IoResult got = input_.refill();
    if (got.error != 0) return got;
  }
  // If 300 bytes were decoded ahead of damage, this read returns 300 and the next one
  // kDamagedData.
  if (given > 0) return IoResult{static_cast<long>(given), 0};
  if (damage_ != StreamDamage::None) return IoResult{-1, kDamagedData};
  return IoResult{};
}

}  // namespace logsift
