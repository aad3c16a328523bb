// The hit block, in its one form: four lines for each hit, on the screen
// and then in the extract file,
//   "<", the padded keyword (a space, the keyword, a space), ">"
//   " "
//   ">>>", the 200 window characters as they stand, "<<<"
//   " "
// each line ended by CR LF in the file. A block thus takes 220 bytes of
// the extract beyond its keyword. The report writer prints these lines
// statement by statement; the fast scan makes the same bytes in one go.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "scan/window_positions.h"

namespace logsift {

namespace hit_block {

inline constexpr std::string_view kKeywordOpen = "<";
inline constexpr std::string_view kKeywordClose = ">";
inline constexpr std::string_view kPadding = " ";  // on each side of the keyword
inline constexpr std::string_view kSpacerLine = " ";
inline constexpr std::string_view kWindowOpen = ">>>";
inline constexpr std::string_view kWindowClose = "<<<";
inline constexpr std::string_view kFileLineEnd = "\r\n";

// The first line's length without its line end.
constexpr size_t keywordLineLength(size_t keywordLength) {
  return kKeywordOpen.size() + 2 * kPadding.size() + keywordLength + kKeywordClose.size();
}
constexpr size_t windowLineLength() { return kWindowOpen.size() + kWindowLength + kWindowClose.size(); }

// Bytes of the block in the extract file.
constexpr size_t fileBytes(size_t keywordLength) {
  return keywordLineLength(keywordLength) + 2 * kSpacerLine.size() + windowLineLength() + 4 * kFileLineEnd.size();
}
inline constexpr size_t kBytesBeyondKeyword = fileBytes(0);
static_assert(kBytesBeyondKeyword == 220);

// Writes the block's file bytes for `keyword` and the 200 window bytes to
// `out`, which has fileBytes(keyword.size()) of room; returns their number.
size_t makeFileBytes(uint8_t* out, std::string_view keyword, const uint8_t* window);

// The four lines, without their line ends, of a block made by makeFileBytes.
void splitLines(const uint8_t* block, size_t keywordLength, std::span<const uint8_t> (&lines)[4]);

}  // namespace hit_block

}  // namespace logsift
