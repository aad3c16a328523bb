// Inside the decompressors: the compressed input they share, the read
// loop every format runs, and each format's maker. Only the decompressors
// and their tests include this.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/decompressor.h"

namespace logsift {

// The compressed bytes ahead of a decoder: the first bytes the caller
// had read, then the lower reader's, in one buffer.
// Invariant: begin_ <= end_ <= capacity_; bytes [begin_, end_) are
// not yet taken by the decoder.
class CompressedInput {
 public:
  static constexpr size_t kReadBytes = size_t{256} << 10;

  CompressedInput(std::span<const uint8_t> first, CompressedReader lower);

  const uint8_t* data() const { return buffer_.get() + begin_; }
  size_t size() const { return end_ - begin_; }
  void take(size_t n) { begin_ += n; }
  // The lower reader has said it has no more.
  bool ended() const { return ended_; }
  // Reads more behind what is left: the lower reader's result as it came.
  IoResult refill();

 private:
  CompressedReader lower_;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t capacity_ = 0;
  size_t begin_ = 0, end_ = 0;
  bool ended_ = false;
};

// What one call of a format's decoder did.
struct DecodeStep {
  enum Kind : uint8_t {
    Going,      // it wants more input or more room
    MemberEnd,  // a member (a stream, a frame) ended, its bytes all given
    Corrupt,
    Truncated,  // the input has ended inside a member (told by the decoder)
  };
  size_t taken = 0;  // input bytes
  size_t given = 0;  // output bytes
  Kind kind = Going;
};

// The read loop of every format over its decoder: members one after
// another, what was decoded given before the next wait for input, the end
// told from damage.
class FormatDecompressor : public Decompressor {
 public:
  FormatDecompressor(Compression format, std::span<const uint8_t> first, CompressedReader lower);
  IoResult read(uint8_t* dst, size_t max) final;
  Compression format() const final { return format_; }
  StreamDamage damage() const final { return damage_; }

 protected:
  // Decodes from `in` into `out`. `finish`: no input will follow what is
  // given (the decoder may then tell truncation itself).
  virtual DecodeStep decode(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, bool finish) = 0;
  // Makes ready for the next member after a MemberEnd.
  virtual void nextMember() = 0;

 private:
  Compression format_;
  CompressedInput input_;
  StreamDamage damage_ = StreamDamage::None;
  bool ended_ = false;
  // The last member has ended and no byte of a next one has been decoded.
  bool betweenMembers_ = false;
};

// The makers, one per format and library, built where the library is.
std::unique_ptr<Decompressor> openGzipIsal(std::span<const uint8_t> first, CompressedReader lower);
std::unique_ptr<Decompressor> openGzipZlib(std::span<const uint8_t> first, CompressedReader lower);
std::unique_ptr<Decompressor> openZstd(std::span<const uint8_t> first, CompressedReader lower);
std::unique_ptr<Decompressor> openXz(std::span<const uint8_t> first, CompressedReader lower);
std::unique_ptr<Decompressor> openBzip2(std::span<const uint8_t> first, CompressedReader lower);

}  // namespace logsift
