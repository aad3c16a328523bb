// Conversions and checks that turn arithmetic faults into failure 6 or 9.
#pragma once
#include <cstdint>

namespace logsift {

// Rounds to nearest, halves to even; out of -32768..32767, infinite or NaN: failure 6.
int16_t toInteger(float value);

// a - b with failure 6 when the difference leaves -32768..32767.
int16_t checkedSubtract(int16_t a, int16_t b);

// A keyword or hit-count slot must lie in 0..999, else failure 9.
int checkSlot(int slot);

}  // namespace logsift
