#include "textio/date_text.h"

#include <cstring>
#include <cstdlib>

namespace logsift {

namespace {

void putDigits(std::string& text, int value, int digits) {
  int v = std::abs(value);
  std::string part(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, v /= 10) part[static_cast<size_t>(i)] = static_cast<char>('0' + v % 10);
  text += part;
}

}  // namespace

// The clock delivers 1980 to 2099, whose four digits are "19" or "20" and
// the last two; any other year keeps its own last four digits.
std::string dateDigits(const CalendarDate& date) {
  std::string text;
  putDigits(text, date.month, 2);
  text += '-';
  putDigits(text, date.day, 2);
  text += '-';
  putDigits(text, date.year, 4);
  return text;
}

Str dateText(StringPool& pool, Clock& clock) {
  OwnerId t = pool.takeTemp();
  try {
    pool.allocate(t, 10);
  } catch (...) {
    pool.dropTemp(t);
    throw;
  }
  std::string digits = dateDigits(clock.today());
  std::memcpy(pool.mutableChars(t), digits.data(), 10);
  return Str::temp(t);
}

}  // namespace logsift
