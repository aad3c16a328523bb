// The program's one rule of letter case: a code greater than 96 and less
// than 123 (the letters a to z) folds to the code less 32 (A to Z), and
// every other byte stays as it is, whatever the locale. The scan folds the
// log by it, the naming rules compare and keep names by it, and names are
// matched on the system by it; it stands at the ground, so that every
// layer takes it from here.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace logsift {

inline constexpr uint8_t kFirstFolded = 97;  // a
inline constexpr uint8_t kLastFolded = 122;  // z
inline constexpr uint8_t kFoldedBy = 32;     // to A to Z

constexpr uint8_t foldLetter(uint8_t code) {
  return code >= kFirstFolded && code <= kLastFolded ? static_cast<uint8_t>(code - kFoldedBy) : code;
}
constexpr char foldLetter(char c) { return static_cast<char>(foldLetter(static_cast<uint8_t>(c))); }

// The rule on each of the eight bytes of `word` at once. A byte is a
// letter to fold when its own high bit is clear and its low seven bits lie
// from a to z; adding 0x80 - a and 0x80 - (z + 1) to the low seven bits
// of every byte (no carry reaches the next byte) sets the high bit exactly
// where they reach a and pass z.
constexpr uint64_t foldLetters8(uint64_t word) {
  constexpr uint64_t kBytes = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = 0x80 * kBytes;
  uint64_t low = word & ~kHigh;
  uint64_t fromA = low + (0x80 - kFirstFolded) * kBytes;
  uint64_t pastZ = low + (0x80 - kLastFolded - 1) * kBytes;
  uint64_t letters = fromA & ~pastZ & ~word & kHigh;
  return word - letters / 0x80 * kFoldedBy;
}

// `text` with its letters folded.
inline std::string upperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = foldLetter(c);
  return out;
}

}  // namespace logsift
