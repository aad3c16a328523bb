// Gzip through ISA-L's inflater, the fastest sound one Debian ships.
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <climits>
#include <new>

#include "platform/decompressor_formats.h"

namespace logsift {

namespace {

class IsalGzip final : public FormatDecompressor {
 public:
  IsalGzip(std::span<const uint8_t> first, CompressedReader lower)
      : FormatDecompressor(Compression::Gzip, first, std::move(lower)), state_(new inflate_state{}) {
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_GZIP;  // the header parsed, the CRC and the length checked
  }

 protected:
  DecodeStep decode(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, bool) override {
    inflate_state& s = *state_;
    uint32_t inAsked = static_cast<uint32_t>(std::min<size_t>(inSize, UINT32_MAX));
    uint32_t outAsked = static_cast<uint32_t>(std::min<size_t>(outSize, UINT32_MAX));
    s.next_in = const_cast<uint8_t*>(in);
    s.avail_in = inAsked;
    s.next_out = out;
    s.avail_out = outAsked;
    int result = isal_inflate(&s);
    DecodeStep step{inAsked - s.avail_in, outAsked - s.avail_out, DecodeStep::Going};
    if (result != ISAL_DECOMP_OK) {
      step.kind = DecodeStep::Corrupt;
    } else if (s.block_state == ISAL_BLOCK_FINISH) {
      step.kind = DecodeStep::MemberEnd;
    }
    return step;
  }

  void nextMember() override {
    isal_inflate_reset(state_.get());
    state_->crc_flag = ISAL_GZIP;
  }

 private:
  std::unique_ptr<inflate_state> state_;
};

}  // namespace

std::unique_ptr<Decompressor> openGzipIsal(std::span<const uint8_t> first, CompressedReader lower) {
  return std::make_unique<IsalGzip>(first, std::move(lower));
}

}  // namespace logsift
