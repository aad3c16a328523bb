// Today's date from the local clock, read anew at every call.
#pragma once

namespace logsift {

struct CalendarDate {
  int year;
  int month;  // 1 to 12
  int day;    // 1 to 31
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual CalendarDate today() = 0;
};

Clock& systemClock();

}  // namespace logsift
