/*
 * Supplies the local date through one shared object that keeps no state.
 */
#include <ctime>

#include "platform/clock.h"

namespace logsift {

namespace {
class SystemClock final : public Clock {
 public:
  CalendarDate today() override {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm holds years since 1900 and months from 0: 124 and 1 mean February 2024.
    return CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  }
};
}  // namespace

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace logsift
