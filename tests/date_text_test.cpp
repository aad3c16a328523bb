/*
 * Checks the date text made from a clock's date: each case scripts the dates, formats them into a
 * string pool and compares the bytes. The second test also counts the clock's readings.
 */
#include "rig/scripted_clock.h"
#include "textio/date_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace logsift {
namespace {

using testing::ScriptedClock;

struct DateCase {
  CalendarDate date;
  const char* text;
};

TEST(DateText, MonthDayAndFourDigitYear) {
  const DateCase cases[] = {
      {{1999, 12, 31}, "12-31-1999"}, {{2000, 1, 1}, "01-01-2000"}, {{2024, 3, 5}, "03-05-2024"},
      {{1998, 7, 14}, "07-14-1998"},  {{1980, 1, 1}, "01-01-1980"}, {{2099, 12, 31}, "12-31-2099"},
      {{2009, 10, 9}, "10-09-2009"},
      // Outside the clock's range every year keeps its own four digits.
      {{1979, 6, 30}, "06-30-1979"},  {{2100, 2, 28}, "02-28-2100"}, {{1900, 1, 1}, "01-01-1900"},
      {{2345, 11, 20}, "11-20-2345"},
  };
  for (const DateCase& c : cases) {
    StringPool pool;
    ScriptedClock clock({c.date});
    Str text = dateText(pool, clock);
    EXPECT_EQ(toStdString(pool, text), c.text);
    EXPECT_EQ(length(pool, text), 10);
    // The check runs while the result is still held, so the returned text itself must not occupy
    // one of the pool's temporaries.
    EXPECT_EQ(pool.tempsInUse(), 0);
  }
}

TEST(DateText, ReadsTheClockAnewAtEveryCall) {
  StringPool pool;
  ScriptedClock clock({{1999, 12, 31}, {2000, 1, 1}});
  // Both texts are made before either is compared, so the second call must leave the first text
  // intact.
  Str first = dateText(pool, clock);
  Str second = dateText(pool, clock);
  EXPECT_EQ(clock.reads, 2u);
  EXPECT_EQ(toStdString(pool, first), "12-31-1999");
  EXPECT_EQ(toStdString(pool, second), "01-01-2000");
}

}  // namespace
}  // namespace logsift
