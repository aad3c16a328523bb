// Zstandard through libzstd: frames one after another, skippable frames
// passed over by the library itself.
//
// Each frame's first call is given one byte. Given a whole frame in one
// call, libzstd decodes it in a single pass that refuses what its
// streaming decoder accepts (an empty compressed block), so the same log
// would be damaged or not by where a read happened to end; one byte first
// keeps every frame on the streaming decoder, the one `zstd -d` uses.
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <new>

#include "platform/decompressor_formats.h"

namespace logsift {

namespace {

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
