/*
 * Tests a value's range before it is narrowed or handed back; a value outside leaves through
 * fail's exception.
 */
#include "base/numeric.h"

#include <cmath>

#include "base/fatal_error.h"

namespace logsift {

int16_t toInteger(float value) {
  // NaN would slip through the range test below, where both comparisons are false.
  if (!std::isfinite(value)) fail(kOverflow);
  // nearbyint rounds halves to even in the default rounding mode.
  double rounded = std::nearbyint(static_cast<double>(value));
  // Tested after rounding: 32767.4 passes as 32767, 32767.5 becomes 32768 and fails.
  if (rounded < -32768.0 || rounded > 32767.0) fail(kOverflow);
  return static_cast<int16_t>(rounded);
}

int16_t checkedSubtract(int16_t a, int16_t b) {
  int difference = int{a} - int{b};
  if (difference < -32768 || difference > 32767) fail(kOverflow);
  return static_cast<int16_t>(difference);
}

int checkSlot(int slot) {
  if (slot < 0 || slot > 999) fail(kSubscriptOutOfRange);
  return slot;
}

}  // namespace logsift
