/*
 * Turns a keystroke into the action the line editor takes for it. classifyKey looks at the
 * character first and goes to one of two tables: control characters, or the key codes of keys that
 * bring no character. Different keys may share an action, and endsInsertMode judges that action,
 * not the key. No state is kept between calls.
 */
#include "textio/edit_keys.h"

namespace logsift {

namespace {

// Reached with 0x01 to 0x1F only, as classifyKey sends zero to extendedKey.
EditKey controlCharacter(uint8_t c) {
  switch (c) {
    case 0x02: return EditKey::WordLeft;
    case 0x03: return EditKey::Break;
    case 0x05: return EditKey::EraseToEnd;
    case 0x06: return EditKey::WordRight;
    case 0x07:
    case 0x0C:
    case 0x1E:
    case 0x1F: return EditKey::Beep;
    case 0x08: return EditKey::Backspace;
    case 0x09: return EditKey::Tab;
    case 0x0A: return EditKey::LineFeed;
    case 0x0B: return EditKey::Home;
    case 0x0D: return EditKey::Enter;
    case 0x0E: return EditKey::End;
    case 0x12: return EditKey::Insert;
    case 0x14: return EditKey::Labels;
    case 0x15:
    case 0x1B: return EditKey::EraseLine;
    case 0x1C: return EditKey::Right;
    case 0x1D: return EditKey::Left;
    default: return EditKey::Character;  // Ctrl+A, D, O, P, Q, S, V to Z
  }
}

// The numeric ranges have gaps: 0x1A to 0x1D and 0x27 to 0x2B match none of them.
bool isAltLetterDigitOrSign(uint8_t code) {
  return (code >= 0x10 && code <= 0x19) || (code >= 0x1E && code <= 0x26) || (code >= 0x2C && code <= 0x32) ||
         (code >= keycode::kAlt1 && code <= keycode::kAltEquals);
}

// Each range takes in every code between its ends, so it relies on the order of the keycode
// constants.
bool isShiftedFunctionKey(uint8_t code) {
  return (code >= keycode::kShiftF1 && code <= keycode::kAltF10) || (code >= keycode::kShiftF11 && code <= keycode::kAltF12);
}

EditKey extendedKey(uint8_t code) {
  switch (code) {
    case keycode::kLeft: return EditKey::Left;
    case keycode::kRight: return EditKey::Right;
    case keycode::kHome: return EditKey::Home;
    case keycode::kEnd: return EditKey::End;
    case keycode::kIns: return EditKey::Insert;
    case keycode::kDel: return EditKey::Delete;
    case keycode::kCtrlLeft: return EditKey::WordLeft;
    case keycode::kCtrlRight: return EditKey::WordRight;
    case keycode::kCtrlEnd: return EditKey::EraseToEnd;
    case keycode::kF11:
    case keycode::kF12: return EditKey::FunctionKey;
    case keycode::kUp:
    case keycode::kDown:
    case keycode::kPgUp:
    case keycode::kPgDn:
    case keycode::kCtrlHome:
    case keycode::kCtrlPgUp:
    case keycode::kCtrlPgDn:
    case keycode::kShiftTab:
    case keycode::kCtrlPrtSc:
    case keycode::kCtrl2: return EditKey::Beep;
    default: break;
  }
  // Codes the switch does not name are tried against the ranges; one that fits none is dropped
  // without a beep.
  if (code >= keycode::kF1 && code <= keycode::kF10) return EditKey::FunctionKey;
  if (isAltLetterDigitOrSign(code) || isShiftedFunctionKey(code)) return EditKey::Beep;
  return EditKey::Ignored;
}

}  // namespace

// Ctrl+B (0x02) and kCtrlLeft both arrive here as WordLeft, so both end insert mode.
bool endsInsertMode(EditKey key) {
  switch (key) {
    case EditKey::Enter:
    case EditKey::Left:
    case EditKey::Right:
    case EditKey::Home:
    case EditKey::End:
    case EditKey::WordLeft:
    case EditKey::WordRight:
    case EditKey::EraseToEnd:
    case EditKey::EraseLine:
    case EditKey::LineFeed: return true;
    default: return false;
  }
}

EditKey classifyKey(Key key) {
  // The code counts only when ch is 0: 0x41 is a Character, as is 0x80, 0x0D is Enter, and 0 with
  // kHome is Home.
  if (key.ch >= 0x20) return EditKey::Character;
  if (key.ch != 0) return controlCharacter(key.ch);
  return extendedKey(key.code);
}

}  // namespace logsift
