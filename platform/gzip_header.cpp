/*
 * Walks the header one byte at a time as a state machine, so input may be split between calls at
 * any byte. take keeps its place in part_ and count_, adds the bytes before the stored CRC to a
 * running one, and asks after for the next part. Once the header is done, further calls take
 * nothing until reset.
 */
#include "platform/gzip_header.h"

namespace logsift {

namespace {

constexpr uint8_t kHeaderCrc = 0x02, kExtra = 0x04, kName = 0x08, kComment = 0x10;
constexpr uint8_t kReserved = 0xE0;
constexpr size_t kFixedBytes = 10;

// CRC-32 as gzip computes it, bit by bit: a header is a few bytes.
uint32_t crcStep(uint32_t crc, uint8_t byte) {
  crc ^= byte;
  // The subtraction gives all ones when the low bit is set, else zero, so the polynomial is
  // applied without a branch.
  for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  return crc;
}

}  // namespace

// Cases fall through in header order: flags 0x18 give Name after Fixed, then Comment after Name.
GzipHeaderReader::Part GzipHeaderReader::after(Part part) const {
  switch (part) {
    case Part::Fixed:
      if (flags_ & kExtra) return Part::ExtraLength;
      [[fallthrough]];
    case Part::ExtraLength:
    case Part::Extra:
      if (flags_ & kName) return Part::Name;
      [[fallthrough]];
    case Part::Name:
      if (flags_ & kComment) return Part::Comment;
      [[fallthrough]];
    case Part::Comment:
      if (flags_ & kHeaderCrc) return Part::HeaderCrc;
      [[fallthrough]];
    default: return Part::Done;
  }
}

GzipHeaderReader::Result GzipHeaderReader::take(const uint8_t* in, size_t size, size_t& taken) {
  taken = 0;
  while (part_ != Part::Done) {
    // Tested after the loop condition, so a header ending exactly at `size` gives Done.
    if (taken == size) return Result::More;
    uint8_t byte = in[taken++];
    if (part_ != Part::HeaderCrc) crc_ = crcStep(crc_, byte);
    size_t at = count_++;
    switch (part_) {
      case Part::Fixed:
        if ((at == 0 && byte != 0x1F) || (at == 1 && byte != 0x8B) || (at == 2 && byte != 0x08)) return Result::Bad;
        if (at == 3) {
          if (byte & kReserved) return Result::Bad;
          flags_ = byte;
        }
        if (count_ == kFixedBytes) {
          part_ = after(Part::Fixed);
          count_ = 0;
        }
        break;
      case Part::ExtraLength:
        extraLength_ |= size_t{byte} << (8 * at);
        if (count_ == 2) {
          // An empty field skips Extra, which counts a byte before comparing and would never match
          // 0.
          part_ = extraLength_ > 0 ? Part::Extra : after(Part::Extra);
          count_ = 0;
        }
        break;
      case Part::Extra:
        if (count_ == extraLength_) {
          part_ = after(Part::Extra);
          count_ = 0;
        }
        break;
      case Part::Name:
      case Part::Comment:
        if (byte == 0) {
          part_ = after(part_);
          count_ = 0;
        }
        break;
      case Part::HeaderCrc:
        storedCrc_ = static_cast<uint16_t>(storedCrc_ | (uint16_t{byte} << (8 * at)));
        if (count_ == 2) {
          // The stored value is the low 16 bits of the complemented CRC, low byte first: 0x34,
          // 0x12 read as 0x1234.
          if (storedCrc_ != static_cast<uint16_t>(~crc_ & 0xFFFF)) return Result::Bad;
          part_ = Part::Done;
        }
        break;
      case Part::Done: break;
    }
  }
  return Result::Done;
}

}  // namespace logsift
