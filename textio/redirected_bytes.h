// What the console does with each byte on a redirected standard output:
// CR and LF go out as CR LF, NUL is dropped, every other byte goes out as
// it is; the column moves as the byte says. One table holds the rule for
// the console's byte by byte writes, its runs of bytes and its prepared
// lines alike.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace logsift {

enum class RedirectedByte : uint8_t {
  Plain,      // written as it is; the column moves on by one
  Dropped,    // NUL: nothing is written and the column stays
  LineEnd,    // CR, LF: written as kRedirectedLineEnd; the column goes back to 1
  ColumnOne,  // VT, FF: written as it is; the column goes back to 1
  Tab,        // written as it is; the column moves to the next of the form 8k + 1
};

inline constexpr std::string_view kRedirectedLineEnd = "\r\n";
// The most bytes one byte becomes.
inline constexpr size_t kMostRedirectedBytes = kRedirectedLineEnd.size();

namespace redirected_bytes_detail {

constexpr std::array<RedirectedByte, 256> makeTable() {
  std::array<RedirectedByte, 256> kinds{};
  kinds.fill(RedirectedByte::Plain);
  kinds[0x00] = RedirectedByte::Dropped;
  kinds[0x0D] = kinds[0x0A] = RedirectedByte::LineEnd;
  kinds[0x0B] = kinds[0x0C] = RedirectedByte::ColumnOne;
  kinds[0x09] = RedirectedByte::Tab;
  return kinds;
}

}  // namespace redirected_bytes_detail

inline constexpr std::array<RedirectedByte, 256> kRedirectedBytes = redirected_bytes_detail::makeTable();

// Every byte from here up is plain, so that runs of them can be found many
// bytes at a time.
inline constexpr uint8_t kFirstPlainRunByte = 0x0E;

constexpr bool plainFromFirstRunByte() {
  for (int b = kFirstPlainRunByte; b < 256; ++b)
    if (kRedirectedBytes[static_cast<size_t>(b)] != RedirectedByte::Plain) return false;
  return true;
}
static_assert(plainFromFirstRunByte());

// The length of the run of bytes of kFirstPlainRunByte and up that `bytes`
// begins with (bytes below it may be plain too, and end the run all the same).
size_t plainRunLength(const uint8_t* bytes, size_t count);

}  // namespace logsift
