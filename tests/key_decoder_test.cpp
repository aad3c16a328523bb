#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace logsift {
namespace {

std::vector<Key> decode(const std::string& bytes, bool thenQuiet = true) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  decoder.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), keys);
  if (thenQuiet) decoder.timeout(keys);
  return keys;
}

Key code(uint8_t scanCode) { return Key{0, scanCode}; }
Key character(uint8_t ch) { return Key{ch, 0}; }

struct DecodeCase {
  std::string bytes;
  std::vector<Key> keys;
};

void checkCases(const std::vector<DecodeCase>& cases) {
  for (const DecodeCase& c : cases) {
    std::string shown;
    for (char ch : c.bytes) shown += ch == '\x1b' ? std::string("ESC") : std::string(1, ch);
    EXPECT_EQ(decode(c.bytes), c.keys) << shown;
  }
}

TEST(KeyDecoder, CharactersAndControlBytes) {
  checkCases({
      {"a", {character('a')}},
      {"\r", {character(0x0D)}},
      {"\n", {character(0x0A)}},
      {"\t", {character(0x09)}},
      {"\x7f", {character(0x08)}},
      {"\x08", {character(0x08)}},
      {std::string(1, '\0'), {code(scan::kCtrl2)}},
      {"\x03\x14\x1c\x1d", {character(0x03), character(0x14), character(0x1C), character(0x1D)}},
      {"\xe9\xff", {character(0xE9), character(0xFF)}},
  });
}

TEST(KeyDecoder, CursorBlockInCsiAndSs3Forms) {
  checkCases({
      {"\x1b[A", {code(scan::kUp)}},        {"\x1b[B", {code(scan::kDown)}},
      {"\x1b[C", {code(scan::kRight)}},     {"\x1b[D", {code(scan::kLeft)}},
      {"\x1bOA", {code(scan::kUp)}},        {"\x1bOD", {code(scan::kLeft)}},
      {"\x1b[H", {code(scan::kHome)}},      {"\x1b[F", {code(scan::kEnd)}},
      {"\x1bOH", {code(scan::kHome)}},      {"\x1bOF", {code(scan::kEnd)}},
      {"\x1b[1~", {code(scan::kHome)}},     {"\x1b[4~", {code(scan::kEnd)}},
      {"\x1b[7~", {code(scan::kHome)}},     {"\x1b[8~", {code(scan::kEnd)}},
      {"\x1b[2~", {code(scan::kIns)}},      {"\x1b[3~", {code(scan::kDel)}},
      {"\x1b[5~", {code(scan::kPgUp)}},     {"\x1b[6~", {code(scan::kPgDn)}},
      {"\x1b[Z", {code(scan::kShiftTab)}},
  });
}

TEST(KeyDecoder, ModifiedCursorKeys) {
  checkCases({
      {"\x1b[1;5D", {code(scan::kCtrlLeft)}},   {"\x1b[1;5C", {code(scan::kCtrlRight)}},
      {"\x1b[1;5H", {code(scan::kCtrlHome)}},   {"\x1b[1;5F", {code(scan::kCtrlEnd)}},
      {"\x1b[5;5~", {code(scan::kCtrlPgUp)}},   {"\x1b[6;5~", {code(scan::kCtrlPgDn)}},
      {"\x1b[1;2D", {code(scan::kLeft)}},       {"\x1b[1;3D", {code(0x9B)}},
      {"\x1b[1;7C", {code(0x9D)}},              {"\x1b[1;6C", {code(scan::kCtrlRight)}},
      {"\x1b[3;5~", {code(0x93)}},              {"\x1b[2;3~", {code(0xA2)}},
      {"\x1bO5D", {code(scan::kCtrlLeft)}},     {"\x1b[1;5A", {code(0x8D)}},
  });
}

TEST(KeyDecoder, FunctionKeys) {
  checkCases({
      {"\x1bOP", {code(scan::kF1)}},
      {"\x1bOS", {code(scan::kF1 + 3)}},
      {"\x1b[11~", {code(scan::kF1)}},
      {"\x1b[15~", {code(scan::kF1 + 4)}},
      {"\x1b[17~", {code(scan::kF1 + 5)}},
      {"\x1b[21~", {code(scan::kF10)}},
      {"\x1b[23~", {code(scan::kF11)}},
      {"\x1b[24~", {code(scan::kF12)}},
      {"\x1b[[A", {code(scan::kF1)}},
      {"\x1b[[E", {code(scan::kF1 + 4)}},
      {"\x1b[1;2P", {code(scan::kShiftF1)}},
      {"\x1b[1;5Q", {code(scan::kCtrlF1 + 1)}},
      {"\x1b[1;3R", {code(scan::kAltF1 + 2)}},
      {"\x1bO2S", {code(scan::kShiftF1 + 3)}},
      {"\x1b[21;5~", {code(scan::kCtrlF1 + 9)}},
      {"\x1b[15;3~", {code(scan::kAltF1 + 4)}},
      {"\x1b[23;2~", {code(scan::kShiftF11)}},
      {"\x1b[24;5~", {code(scan::kCtrlF12)}},
      {"\x1b[24;3~", {code(scan::kAltF12)}},
      {"\x1b[25~", {code(scan::kShiftF1 + 2)}},
      {"\x1b[34~", {code(scan::kShiftF1 + 9)}},
      {"\x1b[24;5R", {}},  // a late cursor position report, not Ctrl+F3
  });
}

TEST(KeyDecoder, AltAndEsc) {
  checkCases({
      {"\x1b" "a", {code(0x1E)}},
      {"\x1b" "A", {code(0x1E)}},
      {"\x1bz", {code(0x2C)}},
      {"\x1bq", {code(0x10)}},
      {"\x1b" "1", {code(scan::kAlt1)}},
      {"\x1b" "0", {code(0x81)}},
      {"\x1b-", {code(0x82)}},
      {"\x1b=", {code(scan::kAltEquals)}},
      {"\x1b", {character(0x1B)}},
      {"\x1bO", {code(0x18)}},  // Alt+O, once the terminal has gone quiet
      {"\x1b\r", {character(0x1B), character(0x0D)}},
      {"\x1b\x1b", {character(0x1B), character(0x1B)}},
      {"\x1b,", {}},
  });
}

TEST(KeyDecoder, SequencesSplitAcrossReadsAndRunTogether) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  std::string first = "ab\x1b[1;", second = "5Dc\x1b[D\x1b[999~\x1b[?1;2c\x1bOM";
  decoder.feed(reinterpret_cast<const uint8_t*>(first.data()), first.size(), keys);
  EXPECT_TRUE(decoder.pending());
  decoder.feed(reinterpret_cast<const uint8_t*>(second.data()), second.size(), keys);
  EXPECT_FALSE(decoder.pending());
  std::vector<Key> expected = {character('a'), character('b'), code(scan::kCtrlLeft), character('c'),
                               code(scan::kLeft), character(0x0D)};
  EXPECT_EQ(keys, expected);
}

TEST(KeyDecoder, LoneEscWaitsForTheQuietTime) {
  EXPECT_EQ(decode("\x1b", false), std::vector<Key>{});
  EXPECT_EQ(decode("\x1b[", true), std::vector<Key>{});
}

}  // namespace
}  // namespace logsift
