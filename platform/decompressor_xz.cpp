// Xz through liblzma, whose decoder reads concatenated streams and the
// padding between them itself.
#include <lzma.h>

#include <new>

#include "platform/decompressor_formats.h"

namespace logsift {

namespace {

class Xz final : public FormatDecompressor {
 public:
  Xz(std::span<const uint8_t> first, CompressedReader lower)
      : FormatDecompressor(Compression::Xz, first, std::move(lower)) {
    begin();
  }
  ~Xz() override { lzma_end(&stream_); }

 protected:
  DecodeStep decode(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, bool finish) override {
    stream_.next_in = in;
    stream_.avail_in = inSize;
    stream_.next_out = out;
    stream_.avail_out = outSize;
    lzma_ret result = lzma_code(&stream_, finish ? LZMA_FINISH : LZMA_RUN);
    DecodeStep step{inSize - stream_.avail_in, outSize - stream_.avail_out, DecodeStep::Going};
    switch (result) {
      case LZMA_OK: break;
      case LZMA_STREAM_END: step.kind = DecodeStep::MemberEnd; break;
      case LZMA_BUF_ERROR: step.kind = finish ? DecodeStep::Truncated : DecodeStep::Going; break;
      case LZMA_MEM_ERROR:
      case LZMA_MEMLIMIT_ERROR: throw std::bad_alloc();
      default: step.kind = DecodeStep::Corrupt; break;  // data, format, options, check
    }
    return step;
  }

  // The decoder ends only where its input does; bytes after that end
  // would be a new stream.
  void nextMember() override {
    lzma_end(&stream_);
    stream_ = LZMA_STREAM_INIT;
    begin();
  }

 private:
  void begin() {
    if (lzma_stream_decoder(&stream_, kMostDecoderMemory, LZMA_CONCATENATED) != LZMA_OK) throw std::bad_alloc();
  }

  lzma_stream stream_ = LZMA_STREAM_INIT;
};

}  // namespace

std::unique_ptr<Decompressor> openXz(std::span<const uint8_t> first, CompressedReader lower) {
  return std::make_unique<Xz>(first, std::move(lower));
}

}  // namespace logsift
