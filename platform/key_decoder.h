// Turns the bytes a terminal sends into keys: plain bytes are characters,
// escape sequences are the keys without a character, as their key codes,
// and ESC followed by a letter, a digit, "-" or "=" is that key with Alt.
// The sequences read are listed in platform/terminal_sequences.h.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/keyboard.h"

namespace logsift {

class KeyDecoder {
 public:
  // Feeds terminal bytes; complete keys are appended to `keys`.
  void feed(const uint8_t* bytes, size_t count, std::vector<Key>& keys);
  // After a short quiet time: a lone ESC is the Esc key, ESC with one
  // byte after it that key with Alt; an unfinished sequence is dropped.
  void timeout(std::vector<Key>& keys);
  bool pending() const { return !partial_.empty(); }

 private:
  void feedByte(uint8_t b, std::vector<Key>& keys);
  void plainByte(uint8_t b, std::vector<Key>& keys);
  void finishSequence(std::vector<Key>& keys);
  std::string partial_;
};

}  // namespace logsift
