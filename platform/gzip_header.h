// The header of a gzip member (RFC 1952), read as its bytes come, for an
// inflater that is given the deflate data alone. It is read whole before
// a byte of data: the fixed ten bytes, then what the flags announce (the
// extra field, the name, the comment, the header's own CRC, which is
// checked). Reserved flags are refused, as gzip and zlib refuse them.
#pragma once
#include <cstddef>
#include <cstdint>

namespace logsift {

class GzipHeaderReader {
 public:
  enum class Result : uint8_t { More, Done, Bad };

  // Takes header bytes from `in` (`taken` says how many): More when all
  // were taken and the header goes on, Done when it ended within them
  // (the rest is data), Bad when they are no gzip header.
  Result take(const uint8_t* in, size_t size, size_t& taken);
  void reset() { *this = GzipHeaderReader{}; }

 private:
  enum class Part : uint8_t { Fixed, ExtraLength, Extra, Name, Comment, HeaderCrc, Done };
  // The part after `part` that the flags announce.
  Part after(Part part) const;

  Part part_ = Part::Fixed;
  uint8_t flags_ = 0;
  size_t count_ = 0;  // bytes of the current part so far
  size_t extraLength_ = 0;
  uint16_t storedCrc_ = 0;
  uint32_t crc_ = 0xFFFFFFFFu;  // of the header bytes before its CRC, running
};

}  // namespace logsift
