// Gzip through ISA-L's inflater, the fastest sound one Debian ships. The
// members' headers are read here and the inflater given the deflate data
// alone, checking the CRC and length that follow it: its own reading of a
// header is not the same for every split of the input.
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <climits>
#include <new>

#include "platform/decompressor_formats.h"
#include "platform/gzip_header.h"

namespace logsift {

namespace {

class IsalGzip final : public FormatDecompressor {
 public:
  IsalGzip(std::span<const uint8_t> first, CompressedReader lower)
      : FormatDecompressor(Compression::Gzip, first, std::move(lower)), state_(new inflate_state{}) {
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_GZIP_NO_HDR_VER;
  }

 protected:
  DecodeStep decode(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, bool) override {
    DecodeStep step;
    if (!headerRead_) {
      switch (header_.take(in, inSize, step.taken)) {
        case GzipHeaderReader::Result::Bad: step.kind = DecodeStep::Corrupt; return step;
        case GzipHeaderReader::Result::More: return step;
        case GzipHeaderReader::Result::Done: headerRead_ = true; break;
      }
      in += step.taken;
      inSize -= step.taken;
    }
    inflate_state& s = *state_;
    uint32_t inAsked = static_cast<uint32_t>(std::min<size_t>(inSize, UINT32_MAX));
    uint32_t outAsked = static_cast<uint32_t>(std::min<size_t>(outSize, UINT32_MAX));
    s.next_in = const_cast<uint8_t*>(in);
    s.avail_in = inAsked;
    s.next_out = out;
    s.avail_out = outAsked;
    int result = isal_inflate(&s);
    step.taken += inAsked - s.avail_in;
    step.given = outAsked - s.avail_out;
    if (result != ISAL_DECOMP_OK) {
      step.kind = DecodeStep::Corrupt;
    } else if (s.block_state == ISAL_BLOCK_FINISH) {
      step.kind = DecodeStep::MemberEnd;
    }
    return step;
  }

  void nextMember() override {
    header_.reset();
    headerRead_ = false;
    isal_inflate_reset(state_.get());
    state_->crc_flag = ISAL_GZIP_NO_HDR_VER;
  }

 private:
  std::unique_ptr<inflate_state> state_;
  GzipHeaderReader header_;
  bool headerRead_ = false;
};

}  // namespace

std::unique_ptr<Decompressor> openGzipIsal(std::span<const uint8_t> first, CompressedReader lower) {
  return std::make_unique<IsalGzip>(first, std::move(lower));
}

}  // namespace logsift
