// The calendar date as mm-dd-yyyy.
#pragma once
#include <string>

#include "platform/clock.h"
#include "textio/text_string.h"

namespace logsift {

// The ten characters for a date; years outside 1980..2099 keep their own four digits.
std::string dateDigits(const CalendarDate& date);

// A new intermediate with today's date; the room is taken before the clock is read.
Str dateText(StringPool& pool, Clock& clock);

}  // namespace logsift
