// Bzip2 through libbz2: streams one after another (as pbzip2 writes them).
#include <bzlib.h>

#include <algorithm>
#include <climits>
#include <new>

#include "platform/decompressor_formats.h"

namespace logsift {

namespace {

class Bzip2 final : public FormatDecompressor {
 public:
  Bzip2(std::span<const uint8_t> first, CompressedReader lower)
      : FormatDecompressor(Compression::Bzip2, first, std::move(lower)) {
    begin();
  }
  ~Bzip2() override { BZ2_bzDecompressEnd(&stream_); }

 protected:
  // The finish flag is ignored: libbz2 answers BZ_OK when input runs out, so this decoder never
  // reports Truncated itself.
  DecodeStep decode(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, bool) override {
    // libbz2 counts in unsigned int, so a larger span is offered in part and the rest stays
    // untaken.
    unsigned inAsked = static_cast<unsigned>(std::min<size_t>(inSize, UINT_MAX));
    unsigned outAsked = static_cast<unsigned>(std::min<size_t>(outSize, UINT_MAX));
    stream_.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(in));
    stream_.avail_in = inAsked;
    stream_.next_out = reinterpret_cast<char*>(out);
    stream_.avail_out = outAsked;
    int result = BZ2_bzDecompress(&stream_);
    // Offered less left over: 100 bytes in with 30 left gives taken 70, and after a stream's end
    // those 30 are what follows it.
    DecodeStep step{inAsked - stream_.avail_in, outAsked - stream_.avail_out, DecodeStep::Going};
    switch (result) {
      case BZ_OK: break;
      case BZ_STREAM_END: step.kind = DecodeStep::MemberEnd; break;
      case BZ_MEM_ERROR: throw std::bad_alloc();
      default: step.kind = DecodeStep::Corrupt; break;  // data, magic, parameters
    }
    return step;
  }

  void nextMember() override {
    // The old state must be freed first, since begin() overwrites the only pointer to it.
    BZ2_bzDecompressEnd(&stream_);
    begin();
  }

 private:
  void begin() {
    // Zeroing leaves the state pointer null, so if the init throws from nextMember, the
    // destructor's End call frees nothing twice.
    stream_ = bz_stream{};
    // Not the small mode: it decodes at half the speed to save 2 MB.
    if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK) throw std::bad_alloc();
  }

  bz_stream stream_{};
};

}  // namespace

std::unique_ptr<Decompressor> openBzip2(std::span<const uint8_t> first, CompressedReader lower) {
  return std::make_unique<Bzip2>(first, std::move(lower));
}

}  // namespace logsift
