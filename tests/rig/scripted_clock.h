// A clock for tests: gives the listed dates one per reading, then the last
// one ever after, and counts its readings. Without dates it gives
// 14 July 1998.
#pragma once
#include <algorithm>
#include <vector>

#include "platform/clock.h"

namespace logsift::testing {

class ScriptedClock final : public Clock {
 public:
  ScriptedClock() : ScriptedClock(1998, 7, 14) {}
  explicit ScriptedClock(std::vector<CalendarDate> dates) : dates_(std::move(dates)) {}
  ScriptedClock(int year, int month, int day) : dates_{CalendarDate{year, month, day}} {}
  CalendarDate today() override {
    CalendarDate d = dates_[std::min(reads, dates_.size() - 1)];
    ++reads;
    return d;
  }
  size_t reads = 0;

 private:
  std::vector<CalendarDate> dates_;
};

}  // namespace logsift::testing
