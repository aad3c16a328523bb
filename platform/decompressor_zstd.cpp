// Zstandard through libzstd: frames one after another, skippable frames
// passed over by the library itself.
//
// What a frame decodes to must not depend on where the reads of the log
// happened to end, and libzstd's streaming decoder lets it in two ways,
// both closed here at the frame's start:
// - Given a whole frame in one call, it decodes it in a single pass that
//   refuses what streaming accepts (an empty compressed block). So each
//   frame's first call is given one byte, which keeps every frame on the
//   streaming decoder, the one `zstd -d` uses.
// - A frame header it refuses, it tries as a frame of a legacy format,
//   looking for that format's magic where the call's bytes begin: a
//   different place for each split. So each frame's header is read here
//   first, whole, and refused as libzstd's header reader would refuse it;
//   a header that passes never reaches that path.
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <new>

#include "platform/decompressor_formats.h"

namespace logsift {

namespace {

enum class FrameStart { Incomplete, Sound, Refused, WindowTooLarge };

// The frame header at the start of `in`, judged as libzstd's header reader
// judges it once it has all of it: the magic, the reserved bit, the largest
// window it knows. Bytes that already refuse it are a refusal however few.
FrameStart frameStart(const uint8_t* in, size_t size) {
  static constexpr uint8_t kMagic[4] = {0x28, 0xB5, 0x2F, 0xFD};
  static constexpr uint8_t kSkippable[3] = {0x2A, 0x4D, 0x18};  // after 0x50 to 0x5F
  bool skippable = size > 0 && (in[0] & 0xF0) == 0x50;
  for (size_t i = 0; i < std::min<size_t>(size, 4); ++i) {
    if (skippable ? i > 0 && in[i] != kSkippable[i - 1] : in[i] != kMagic[i]) return FrameStart::Refused;
  }
  if (skippable) return size >= 8 ? FrameStart::Sound : FrameStart::Incomplete;
  if (size < 5) return FrameStart::Incomplete;
  uint8_t descriptor = in[4];
  if (descriptor & 0x08) return FrameStart::Refused;
  bool singleSegment = descriptor & 0x20;
  static constexpr size_t kDictIdBytes[4] = {0, 1, 2, 4};
  static constexpr size_t kContentSizeBytes[4] = {0, 2, 4, 8};
  size_t contentSizeBytes = kContentSizeBytes[descriptor >> 6];
  if (singleSegment && contentSizeBytes == 0) contentSizeBytes = 1;
  size_t headerBytes = 5 + (singleSegment ? 0 : 1) + kDictIdBytes[descriptor & 3] + contentSizeBytes;
  if (size < headerBytes) return FrameStart::Incomplete;
  // The largest window libzstd's header reader takes (its ZSTD_WINDOWLOG_MAX).
  constexpr int kLargestWindowLog = sizeof(size_t) == 4 ? 30 : 31;
  if (!singleSegment && 10 + (in[5] >> 3) > kLargestWindowLog) return FrameStart::WindowTooLarge;
  return FrameStart::Sound;
}

class Zstd final : public FormatDecompressor {
 public:
  Zstd(std::span<const uint8_t> first, CompressedReader lower)
      : FormatDecompressor(Compression::Zstd, first, std::move(lower)), context_(ZSTD_createDCtx()) {
    if (context_ == nullptr) throw std::bad_alloc();
    ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, kMostWindowLog);
  }
  ~Zstd() override { ZSTD_freeDCtx(context_); }

 protected:
  DecodeStep decode(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, bool) override {
    if (!frameBegun_) {
      switch (frameStart(in, inSize)) {
        case FrameStart::Incomplete: return DecodeStep{};  // more input, or the end: truncated
        case FrameStart::Refused: return DecodeStep{0, 0, DecodeStep::Corrupt};
        case FrameStart::WindowTooLarge: throw std::bad_alloc();
        case FrameStart::Sound: break;
      }
    }
    ZSTD_inBuffer input{in, frameBegun_ ? inSize : std::min<size_t>(inSize, 1), 0};
    ZSTD_outBuffer output{out, outSize, 0};
    size_t result = ZSTD_decompressStream(context_, &output, &input);
    DecodeStep step{input.pos, output.pos, DecodeStep::Going};
    if (input.pos > 0) frameBegun_ = true;
    if (ZSTD_isError(result)) {
      ZSTD_ErrorCode error = ZSTD_getErrorCode(result);
      if (error == ZSTD_error_memory_allocation || error == ZSTD_error_frameParameter_windowTooLarge) {
        throw std::bad_alloc();
      }
      step.kind = DecodeStep::Corrupt;
    } else if (result == 0) {
      step.kind = DecodeStep::MemberEnd;  // a frame decoded and all its bytes given
    }
    return step;
  }

  // The context begins the next frame by itself.
  void nextMember() override { frameBegun_ = false; }

 private:
  ZSTD_DCtx* context_;
  bool frameBegun_ = false;  // a byte of the frame at hand has been taken
};

}  // namespace

std::unique_ptr<Decompressor> openZstd(std::span<const uint8_t> first, CompressedReader lower) {
  return std::make_unique<Zstd>(first, std::move(lower));
}

}  // namespace logsift
