#include "platform/key_decoder.h"

namespace logsift {

// A first cut: characters only; escape sequences are completed elsewhere.
void KeyDecoder::feed(const uint8_t* bytes, size_t count, std::vector<Key>& keys) {
  for (size_t i = 0; i < count; ++i) {
    uint8_t b = bytes[i];
    if (!partial_.empty() || b == 0x1B) {
      partial_.push_back(static_cast<char>(b));
      decodeSequence(keys);
      continue;
    }
    keys.push_back(Key{b, 0});
  }
}

void KeyDecoder::timeout(std::vector<Key>& keys) {
  if (partial_.empty()) return;
  keys.push_back(Key{0x1B, 0});
  partial_.clear();
}

void KeyDecoder::decodeSequence(std::vector<Key>& keys) {
  if (partial_.size() < 3) return;
  char final = partial_.back();
  if (final >= 0x40 && final <= 0x7E) {
    if (partial_ == "\x1b[D") keys.push_back(Key{0, scan::kLeft});
    if (partial_ == "\x1b[C") keys.push_back(Key{0, scan::kRight});
    partial_.clear();
  }
}

}  // namespace logsift
