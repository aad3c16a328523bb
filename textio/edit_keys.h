// What each key does in the line editor.
#pragma once
#include <cstdint>

#include "platform/keyboard.h"

namespace logsift {

enum class EditKey : uint8_t {
  Character,    // put into the line
  Enter,
  Backspace,
  Delete,
  Left,
  Right,
  Home,
  End,
  WordLeft,
  WordRight,
  EraseToEnd,
  EraseLine,
  Tab,
  Insert,
  Labels,       // the function-key label line on and off
  LineFeed,     // nothing, but insert mode goes off
  Break,
  FunctionKey,  // would type its text; none is assigned
  Beep,
  Ignored,
};

EditKey classifyKey(Key key);

// Whether a key switches insert mode off before it acts (the cursor and
// erasing keys, Enter, Ctrl+J); Ins toggles it, the others leave it.
bool endsInsertMode(EditKey key);

// The run of characters the word keys move over.
inline bool isWordCharacter(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace logsift
