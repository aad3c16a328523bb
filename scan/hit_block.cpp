/*
 * Lays a hit block out as one run of file bytes, then finds its keyword and window lines in that
 * run by offset, without copying them again.
 */
#include "scan/hit_block.h"

#include <cstring>

namespace logsift::hit_block {

size_t makeFileBytes(uint8_t* out, std::string_view keyword, const uint8_t* window) {
  uint8_t* at = out;
  auto put = [&at](std::string_view bytes) {
    std::memcpy(at, bytes.data(), bytes.size());
    at += bytes.size();
  };
  put(kKeywordOpen);
  put(kPadding);
  put(keyword);
  put(kPadding);
  put(kKeywordClose);
  put(kFileLineEnd);
  put(kSpacerLine);
  put(kFileLineEnd);
  put(kWindowOpen);
  put({reinterpret_cast<const char*>(window), kWindowLength});
  put(kWindowClose);
  put(kFileLineEnd);
  put(kSpacerLine);
  put(kFileLineEnd);
  return static_cast<size_t>(at - out);
}

void splitLines(const uint8_t* block, size_t keywordLength, std::span<const uint8_t> (&lines)[4]) {
  static_assert(kSpacerLine.size() == 1);
  // Static because lines[1] and lines[3] still point to it after the return.
  static const uint8_t kSpacer = static_cast<uint8_t>(kSpacerLine[0]);
  size_t first = keywordLineLength(keywordLength);
  lines[0] = {block, first};
  lines[1] = {&kSpacer, 1};
  // With a 5-character keyword the first line takes 9 bytes, so this one starts at byte 14.
  lines[2] = {block + first + kFileLineEnd.size() + kSpacerLine.size() + kFileLineEnd.size(), windowLineLength()};
  lines[3] = {&kSpacer, 1};
}

}  // namespace logsift::hit_block
