/*
 * Feeds raw terminal bytes to a KeyDecoder and compares the keys that come out. Most tests go
 * through checkCases, which decodes each row with a fresh decoder and then reports quiet, so that
 * bytes held back as a possible sequence are settled. The last two tests look at the held-back
 * state itself: a sequence cut between two feeds, and an ESC with no quiet time after it.
 */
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
  // Without this call an unfinished sequence stays inside the decoder and gives no key.
  if (thenQuiet) decoder.timeout(keys);
  return keys;
}

// A key carries either a character or a scan code, with the other field zero. That is why byte 0
// is expected as the code kCtrl2: as a character it would leave both fields zero.
Key code(uint8_t scanCode) { return Key{0, scanCode}; }
Key character(uint8_t ch) { return Key{ch, 0}; }

struct DecodeCase {
  std::string bytes;
  std::vector<Key> keys;
};

void checkCases(const std::vector<DecodeCase>& cases) {
  for (const DecodeCase& c : cases) {
    std::string shown;
    // Only ESC is spelled out; other bytes go into the failure message as they are.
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
      {std::string(1, '\0'), {code(keycode::kCtrl2)}},
      {"\x03\x14\x1c\x1d", {character(0x03), character(0x14), character(0x1C), character(0x1D)}},
      {"\xe9\xff", {character(0xE9), character(0xFF)}},
  });
}

TEST(KeyDecoder, CursorBlockInCsiAndSs3Forms) {
  checkCases({
      {"\x1b[A", {code(keycode::kUp)}},        {"\x1b[B", {code(keycode::kDown)}},
      {"\x1b[C", {code(keycode::kRight)}},     {"\x1b[D", {code(keycode::kLeft)}},
      {"\x1bOA", {code(keycode::kUp)}},        {"\x1bOD", {code(keycode::kLeft)}},
      {"\x1b[H", {code(keycode::kHome)}},      {"\x1b[F", {code(keycode::kEnd)}},
      {"\x1bOH", {code(keycode::kHome)}},      {"\x1bOF", {code(keycode::kEnd)}},
      {"\x1b[1~", {code(keycode::kHome)}},     {"\x1b[4~", {code(keycode::kEnd)}},
      {"\x1b[7~", {code(keycode::kHome)}},     {"\x1b[8~", {code(keycode::kEnd)}},
      {"\x1b[2~", {code(keycode::kIns)}},      {"\x1b[3~", {code(keycode::kDel)}},
      {"\x1b[5~", {code(keycode::kPgUp)}},     {"\x1b[6~", {code(keycode::kPgDn)}},
      {"\x1b[Z", {code(keycode::kShiftTab)}},
  });
}

TEST(KeyDecoder, ModifiedCursorKeys) {
  // The number after the semicolon is 1 plus 1 for Shift, 2 for Alt and 4 for Ctrl. Shift alone
  // changes nothing on these keys: 2 still gives kLeft. 6 is 1+1+4, Shift with Ctrl, and gives
  // kCtrlRight; 7 is 1+2+4, Alt with Ctrl, and is expected as the Alt code 0x9D.
  checkCases({
      {"\x1b[1;5D", {code(keycode::kCtrlLeft)}},   {"\x1b[1;5C", {code(keycode::kCtrlRight)}},
      {"\x1b[1;5H", {code(keycode::kCtrlHome)}},   {"\x1b[1;5F", {code(keycode::kCtrlEnd)}},
      {"\x1b[5;5~", {code(keycode::kCtrlPgUp)}},   {"\x1b[6;5~", {code(keycode::kCtrlPgDn)}},
      {"\x1b[1;2D", {code(keycode::kLeft)}},       {"\x1b[1;3D", {code(0x9B)}},
      {"\x1b[1;7C", {code(0x9D)}},              {"\x1b[1;6C", {code(keycode::kCtrlRight)}},
      {"\x1b[3;5~", {code(0x93)}},              {"\x1b[2;3~", {code(0xA2)}},
      {"\x1bO5D", {code(keycode::kCtrlLeft)}},     {"\x1b[1;5A", {code(0x8D)}},
  });
}

TEST(KeyDecoder, FunctionKeys) {
  // The numbers before ~ have gaps, so they can't be turned into a key by one subtraction: 15 is
  // F5 but 17 is F6, and 21 is F10 but 23 is F11. Codes run on from F1 to F10 within a modifier
  // group, while F11 and F12 have constants of their own. A final R means F3 after a first number
  // of 1, as in 1;3R, but not in 24;5R.
  checkCases({
      {"\x1bOP", {code(keycode::kF1)}},
      {"\x1bOS", {code(keycode::kF1 + 3)}},
      {"\x1b[11~", {code(keycode::kF1)}},
      {"\x1b[15~", {code(keycode::kF1 + 4)}},
      {"\x1b[17~", {code(keycode::kF1 + 5)}},
      {"\x1b[21~", {code(keycode::kF10)}},
      {"\x1b[23~", {code(keycode::kF11)}},
      {"\x1b[24~", {code(keycode::kF12)}},
      {"\x1b[[A", {code(keycode::kF1)}},
      {"\x1b[[E", {code(keycode::kF1 + 4)}},
      {"\x1b[1;2P", {code(keycode::kShiftF1)}},
      {"\x1b[1;5Q", {code(keycode::kCtrlF1 + 1)}},
      {"\x1b[1;3R", {code(keycode::kAltF1 + 2)}},
      {"\x1bO2S", {code(keycode::kShiftF1 + 3)}},
      {"\x1b[21;5~", {code(keycode::kCtrlF1 + 9)}},
      {"\x1b[15;3~", {code(keycode::kAltF1 + 4)}},
      {"\x1b[23;2~", {code(keycode::kShiftF11)}},
      {"\x1b[24;5~", {code(keycode::kCtrlF12)}},
      {"\x1b[24;3~", {code(keycode::kAltF12)}},
      {"\x1b[25~", {code(keycode::kShiftF1 + 2)}},
      {"\x1b[34~", {code(keycode::kShiftF1 + 9)}},
      {"\x1b[24;5R", {}},  // a late cursor position report, not Ctrl+F3
  });
}

TEST(KeyDecoder, AltAndEsc) {
  // Alt codes belong to the key, so a and A give the same 0x1E. ESC before a carriage return or
  // another ESC gives two separate keys, while ESC and a comma, which has no code here, gives
  // none.
  checkCases({
      {"\x1b" "a", {code(0x1E)}},
      {"\x1b" "A", {code(0x1E)}},
      {"\x1bz", {code(0x2C)}},
      {"\x1bq", {code(0x10)}},
      {"\x1b" "1", {code(keycode::kAlt1)}},
      {"\x1b" "0", {code(0x81)}},
      {"\x1b-", {code(0x82)}},
      {"\x1b=", {code(keycode::kAltEquals)}},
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
  // The first piece stops inside a sequence; 5D from the second completes it as Ctrl+Left.
  // ESC[999~ and the terminal's reply ESC[?1;2c are swallowed without a key, and ESC O M is the
  // keypad's Enter. Both feeds append to the same vector, so a and b must still be in front.
  std::string first = "ab\x1b[1;", second = "5Dc\x1b[D\x1b[999~\x1b[?1;2c\x1bOM";
  decoder.feed(reinterpret_cast<const uint8_t*>(first.data()), first.size(), keys);
  EXPECT_TRUE(decoder.pending());
  decoder.feed(reinterpret_cast<const uint8_t*>(second.data()), second.size(), keys);
  EXPECT_FALSE(decoder.pending());
  std::vector<Key> expected = {character('a'), character('b'), code(keycode::kCtrlLeft), character('c'),
                               code(keycode::kLeft), character(0x0D)};
  EXPECT_EQ(keys, expected);
}

TEST(KeyDecoder, LoneEscWaitsForTheQuietTime) {
  EXPECT_EQ(decode("\x1b", false), std::vector<Key>{});
  // An ESC[ that is never completed is dropped at the quiet time, not handed on as ESC and a
  // bracket.
  EXPECT_EQ(decode("\x1b[", true), std::vector<Key>{});
}

}  // namespace
}  // namespace logsift
