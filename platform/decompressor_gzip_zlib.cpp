// Gzip through zlib's inflater: where ISA-L is missing.
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>

#include "platform/decompressor_formats.h"

namespace logsift {

namespace {

// Window bits 15 and 16 for the gzip wrapper alone: a zlib or raw stream is damage.
constexpr int kGzipWindow = 15 + 16;

class ZlibGzip final : public FormatDecompressor {
 public:
  ZlibGzip(std::span<const uint8_t> first, CompressedReader lower)
      : FormatDecompressor(Compression::Gzip, first, std::move(lower)) {
    if (inflateInit2(&stream_, kGzipWindow) != Z_OK) throw std::bad_alloc();
  }
  ~ZlibGzip() override { inflateEnd(&stream_); }

 protected:
  DecodeStep decode(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, bool) override {
    uInt inAsked = static_cast<uInt>(std::min<size_t>(inSize, UINT_MAX));
    uInt outAsked = static_cast<uInt>(std::min<size_t>(outSize, UINT_MAX));
    stream_.next_in = const_cast<Bytef*>(in);
    stream_.avail_in = inAsked;
    stream_.next_out = out;
    stream_.avail_out = outAsked;
    int result = inflate(&stream_, Z_NO_FLUSH);
    DecodeStep step{inAsked - stream_.avail_in, outAsked - stream_.avail_out, DecodeStep::Going};
    switch (result) {
      case Z_OK:
      case Z_BUF_ERROR: break;  // no progress possible: more input is wanted
      case Z_STREAM_END: step.kind = DecodeStep::MemberEnd; break;
      case Z_MEM_ERROR: throw std::bad_alloc();
      default: step.kind = DecodeStep::Corrupt; break;  // Z_DATA_ERROR, Z_NEED_DICT, Z_STREAM_ERROR
    }
    return step;
  }

  void nextMember() override { inflateReset(&stream_); }

 private:
  z_stream stream_{};
};

}  // namespace

std::unique_ptr<Decompressor> openGzipZlib(std::span<const uint8_t> first, CompressedReader lower) {
  return std::make_unique<ZlibGzip>(first, std::move(lower));
}

}  // namespace logsift
