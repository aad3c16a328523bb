// Keys as the rest of the program sees them: a character code and, for
// keys that give no character, a zero character and the key's code, e.g.
// Left = {0, 0x4B}, Del = {0, 0x53}, F1 = {0, 0x3B}.
#pragma once
#include <cstdint>

namespace logsift {

struct Key {
  uint8_t ch = 0;    // the character; 0 for a key without one
  uint8_t code = 0;  // the key code when ch is 0
  // The character 0, as a zero byte of redirected standard input gives it;
  // no key of the keyboard does (Ctrl+2 gives 0 and its key code).
  bool zeroByte = false;
  bool operator==(const Key&) const = default;

  static constexpr Key ofZeroByte() { return Key{0, 0, true}; }
  // A key without a character: 0 and then its key code.
  constexpr bool extended() const { return ch == 0 && !zeroByte; }
};

// How a wait for a key ends.
struct KeyEvent {
  enum class Kind : uint8_t {
    Pressed,  // `key` came
    Woken,    // a run request was posted while no key was waiting: take it, then wait again
    Ended,    // the input has ended and no key is left
  };
  Kind kind = Kind::Ended;
  Key key{};  // with Pressed

  static constexpr KeyEvent pressed(Key k) { return KeyEvent{Kind::Pressed, k}; }
  static constexpr KeyEvent woken() { return KeyEvent{Kind::Woken, Key{}}; }
  static constexpr KeyEvent ended() { return KeyEvent{Kind::Ended, Key{}}; }
  constexpr bool isPressed() const { return kind == Kind::Pressed; }
  constexpr bool isWoken() const { return kind == Kind::Woken; }
  constexpr bool isEnded() const { return kind == Kind::Ended; }
  bool operator==(const KeyEvent&) const = default;
};

// The codes of the keys without a character that the program tells apart.
namespace keycode {
inline constexpr uint8_t kCtrl2 = 0x03, kShiftTab = 0x0F, kF1 = 0x3B, kF10 = 0x44, kHome = 0x47, kUp = 0x48,
                         kPgUp = 0x49, kLeft = 0x4B, kRight = 0x4D, kEnd = 0x4F, kDown = 0x50, kPgDn = 0x51,
                         kIns = 0x52, kDel = 0x53, kShiftF1 = 0x54, kCtrlF1 = 0x5E, kAltF1 = 0x68, kAltF10 = 0x71,
                         kCtrlPrtSc = 0x72, kCtrlLeft = 0x73, kCtrlRight = 0x74, kCtrlEnd = 0x75, kCtrlPgDn = 0x76,
                         kCtrlHome = 0x77, kAlt1 = 0x78, kAltEquals = 0x83, kCtrlPgUp = 0x84, kF11 = 0x85, kF12 = 0x86,
                         kShiftF11 = 0x87, kShiftF12 = 0x88, kCtrlF11 = 0x89, kCtrlF12 = 0x8A, kAltF11 = 0x8B,
                         kAltF12 = 0x8C;
}

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  virtual bool keyWaiting() = 0;
  // Waits for the next key; woken when a run request (break, pause, a
  // redraw) is posted meanwhile, so that the caller takes it.
  virtual KeyEvent nextKey() = 0;
  virtual void discardTypeAhead() = 0;
  // While the line editor reads, Ctrl+S and Ctrl+P are its own keys.
  virtual void setEditing(bool editing) { (void)editing; }
  // Redirected standard input: every byte is a key of its own code.
  virtual bool readsBytes() const { return false; }
  // The terminal's modes handed back while the run is stopped, and taken
  // again when it goes on (or after someone else changed them).
  virtual void releaseTerminal() {}
  virtual void retakeTerminal() {}
};

}  // namespace logsift
