#include "textio/date_text.h"

#include <cstdio>
#include <cstring>

namespace logsift {

std::string dateDigits(const CalendarDate& date) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", date.month % 100, date.day % 100, date.year % 10000);
  return std::string(text, 10);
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
