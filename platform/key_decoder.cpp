#include "platform/key_decoder.h"

#include <optional>

#include "platform/terminal_sequences.h"

namespace logsift {

namespace {

constexpr uint8_t kEsc = sequence::kEsc;

// Modifier bits of the xterm parameter (value - 1): 1 Shift, 2 Alt, 4 Ctrl.
enum Modifier : int { kShift = 1, kAlt = 2, kCtrl = 4 };

// A key of the separate key block with its key codes: plain (Shift gives
// the same), Ctrl, Alt. Zero where the key has no code with that modifier.
struct BlockKey {
  uint8_t plain, ctrl, alt;
};

constexpr BlockKey kUpKey{keycode::kUp, 0x8D, 0x98};
constexpr BlockKey kDownKey{keycode::kDown, 0x91, 0xA0};
constexpr BlockKey kRightKey{keycode::kRight, keycode::kCtrlRight, 0x9D};
constexpr BlockKey kLeftKey{keycode::kLeft, keycode::kCtrlLeft, 0x9B};
constexpr BlockKey kHomeKey{keycode::kHome, keycode::kCtrlHome, 0x97};
constexpr BlockKey kEndKey{keycode::kEnd, keycode::kCtrlEnd, 0x9F};
constexpr BlockKey kPgUpKey{keycode::kPgUp, keycode::kCtrlPgUp, 0x99};
constexpr BlockKey kPgDnKey{keycode::kPgDn, keycode::kCtrlPgDn, 0xA1};
constexpr BlockKey kInsKey{keycode::kIns, 0x92, 0xA2};
constexpr BlockKey kDelKey{keycode::kDel, 0x93, 0xA3};

Key blockKey(const BlockKey& k, int mods) {
  if (mods & kAlt) return Key{0, k.alt};
  if (mods & kCtrl) return Key{0, k.ctrl};
  return Key{0, k.plain};
}

// Function key n (1 to 12) with modifiers; Alt before Ctrl before Shift.
Key functionKey(int n, int mods) {
  if (n <= 10) {
    uint8_t offset = static_cast<uint8_t>(n - 1);
    if (mods & kAlt) return Key{0, static_cast<uint8_t>(keycode::kAltF1 + offset)};
    if (mods & kCtrl) return Key{0, static_cast<uint8_t>(keycode::kCtrlF1 + offset)};
    if (mods & kShift) return Key{0, static_cast<uint8_t>(keycode::kShiftF1 + offset)};
    return Key{0, static_cast<uint8_t>(keycode::kF1 + offset)};
  }
  bool twelve = n == 12;
  if (mods & kAlt) return Key{0, twelve ? keycode::kAltF12 : keycode::kAltF11};
  if (mods & kCtrl) return Key{0, twelve ? keycode::kCtrlF12 : keycode::kCtrlF11};
  if (mods & kShift) return Key{0, twelve ? keycode::kShiftF12 : keycode::kShiftF11};
  return Key{0, twelve ? keycode::kF12 : keycode::kF11};
}

// The key codes of Alt with a letter, by the letter's place on the keyboard.
constexpr uint8_t kAltLetter[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

std::optional<Key> altKey(uint8_t b) {
  if (b >= 'a' && b <= 'z') return Key{0, kAltLetter[b - 'a']};
  if (b >= 'A' && b <= 'Z') return Key{0, kAltLetter[b - 'A']};
  if (b >= '1' && b <= '9') return Key{0, static_cast<uint8_t>(keycode::kAlt1 + (b - '1'))};
  if (b == '0') return Key{0, static_cast<uint8_t>(keycode::kAlt1 + 9)};
  if (b == '-') return Key{0, static_cast<uint8_t>(keycode::kAltEquals - 1)};
  if (b == '=') return Key{0, keycode::kAltEquals};
  return std::nullopt;
}

// The key of "ESC [ params final" or "ESC O params final".
std::optional<Key> decodeFinal(std::vector<int> params, char final) {
  int number = params.empty() ? 0 : params[0];
  // A cursor position report (CSI row ; column R) that came after its
  // question was given up; F3 with modifiers has 1 before the ";".
  if (final == sequence::kCursorReport && params.size() == 2 && number != 1) return std::nullopt;
  int mods = params.size() >= 2 && params[1] > 1 ? params[1] - 1 : 0;
  // The older SS3 form with modifiers: ESC O 5 P.
  if (params.size() == 1 && final != '~' && number > 1) mods = number - 1;
  switch (final) {
    case 'A': return blockKey(kUpKey, mods);
    case 'B': return blockKey(kDownKey, mods);
    case 'C': return blockKey(kRightKey, mods);
    case 'D': return blockKey(kLeftKey, mods);
    case 'H': return blockKey(kHomeKey, mods);
    case 'F': return blockKey(kEndKey, mods);
    case 'P': return functionKey(1, mods);
    case 'Q': return functionKey(2, mods);
    case 'R': return functionKey(3, mods);
    case 'S': return functionKey(4, mods);
    case 'Z': return Key{0, keycode::kShiftTab};
    case '~': break;
    default: return std::nullopt;
  }
  switch (number) {
    case 1:
    case 7: return blockKey(kHomeKey, mods);
    case 2: return blockKey(kInsKey, mods);
    case 3: return blockKey(kDelKey, mods);
    case 4:
    case 8: return blockKey(kEndKey, mods);
    case 5: return blockKey(kPgUpKey, mods);
    case 6: return blockKey(kPgDnKey, mods);
    case 11: case 12: case 13: case 14: case 15: return functionKey(number - 10, mods);
    case 17: case 18: case 19: case 20: case 21: return functionKey(number - 11, mods);
    case 23: case 24: return functionKey(number - 12, mods);
    // The Linux console sends F13 to F20 for Shift+F3 to Shift+F10.
    case 25: case 26: return functionKey(number - 22, mods | kShift);
    case 28: case 29: return functionKey(number - 23, mods | kShift);
    case 31: case 32: case 33: case 34: return functionKey(number - 24, mods | kShift);
    default: return std::nullopt;
  }
}

// The keypad in application mode (SS3 with a final of "j" to "y", or "M").
std::optional<Key> keypadKey(char final) {
  if (final == 'M') return Key{0x0D, 0};
  if (final >= 'j' && final <= 'y') {
    static constexpr char kKeypad[] = "*+,-./0123456789";
    return Key{static_cast<uint8_t>(kKeypad[final - 'j']), 0};
  }
  return std::nullopt;
}

}  // namespace

void KeyDecoder::feed(const uint8_t* bytes, size_t count, std::vector<Key>& keys) {
  for (size_t i = 0; i < count; ++i) feedByte(bytes[i], keys);
}

void KeyDecoder::plainByte(uint8_t b, std::vector<Key>& keys) {
  switch (b) {
    case 0x00: keys.push_back(Key{0, keycode::kCtrl2}); return;  // Ctrl+2 (Ctrl+@, Ctrl+Space)
    case 0x7F: keys.push_back(Key{0x08, 0}); return;          // the Backspace key of most terminals
    case kEsc: partial_.assign(1, static_cast<char>(kEsc)); return;
    default: keys.push_back(Key{b, 0}); return;
  }
}

void KeyDecoder::feedByte(uint8_t b, std::vector<Key>& keys) {
  if (partial_.empty()) {
    plainByte(b, keys);
    return;
  }
  if (partial_.size() == 1) {
    if (b == sequence::kCsi[1] || b == sequence::kSs3) {
      partial_.push_back(static_cast<char>(b));
      return;
    }
    partial_.clear();
    if (b < 0x20 || b == 0x7F) {
      // Esc typed just before another key: both count.
      keys.push_back(Key{kEsc, 0});
      plainByte(b, keys);
      return;
    }
    if (std::optional<Key> alt = altKey(b)) keys.push_back(*alt);
    return;  // Alt with any other key gives nothing the program uses
  }
  // The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
  if (partial_ == sequence::kLinuxConsoleKey) {
    partial_.clear();
    if (b >= 'A' && b <= 'E') keys.push_back(functionKey(b - 'A' + 1, 0));
    return;
  }
  if (partial_ == sequence::kCsi && b == '[') {
    partial_.push_back('[');
    return;
  }
  if (b == kEsc) {
    // A sequence cut off by a new one: drop what came so far.
    partial_.assign(1, static_cast<char>(kEsc));
    return;
  }
  partial_.push_back(static_cast<char>(b));
  if (b >= 0x40 && b <= 0x7E) {
    finishSequence(keys);
  } else if (partial_.size() > 32) {
    partial_.clear();  // no key sends so long a sequence
  }
}

void KeyDecoder::finishSequence(std::vector<Key>& keys) {
  bool ss3 = partial_[1] == sequence::kSs3;
  char final = partial_.back();
  std::vector<int> params;
  bool intermediates = false;
  int value = -1;
  for (size_t i = 2; i + 1 < partial_.size(); ++i) {
    char c = partial_[i];
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value * 10) + (c - '0');
      if (value > 9999) value = 9999;
    } else if (c == ';') {
      params.push_back(value < 0 ? 1 : value);
      value = -1;
    } else {
      intermediates = true;  // private markers and intermediates: no key uses them
    }
  }
  if (value >= 0) params.push_back(value);
  partial_.clear();
  if (intermediates) return;
  std::optional<Key> key = ss3 && params.empty() ? keypadKey(final) : std::nullopt;
  if (!key) key = decodeFinal(params, final);
  if (key) keys.push_back(*key);
}

void KeyDecoder::timeout(std::vector<Key>& keys) {
  if (partial_.size() == 1) {
    keys.push_back(Key{kEsc, 0});
  } else if (partial_.size() == 2) {
    if (std::optional<Key> alt = altKey(static_cast<uint8_t>(partial_[1]))) keys.push_back(*alt);  // Alt+O
  }
  partial_.clear();
}

}  // namespace logsift
