// The default input log name, built from the date text in a whole run
// inside this process with a fixed clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "app/start_up.h"
#include "platform/clock.h"
#include "rig/scripted_clock.h"
#include "support/run_binary.h"

namespace logsift {
namespace {

using testing::ScriptedClock;

// Runs the program in `dir` with an empty answer, so the default name is taken.
std::string runWithClock(const testing::ScratchDir& dir, Clock& clock) {
  dir.write(".stdin", "\r");
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  int in = ::open(".stdin", O_RDONLY);
  int out = ::open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  startAndRun(RunSetup{.clock = &clock, .inputFd = in, .outputFd = out});
  ::close(in);
  ::close(out);
  std::filesystem::current_path(previous);
  return dir.read(".stdout");
}

struct NameCase {
  std::vector<CalendarDate> dates;  // one per reading of the clock
  std::string name;
};

TEST(DefaultName, CenturyNineteenThenYearMonthDayFromThreeReadings) {
  const NameCase cases[] = {
      {{{2024, 3, 5}}, "19240305"},
      {{{1998, 7, 14}}, "19980714"},
      {{{2000, 1, 1}}, "19000101"},
      // Midnight between the readings: the year of the first, the month of
      // the second, the day of the third.
      {{{1999, 12, 31}, {2000, 1, 1}, {2000, 1, 2}}, "19990102"},
  };
  for (const NameCase& c : cases) {
    testing::ScratchDir dir;
    dir.write("logsift.ini", "KEY\r\n");
    dir.write(c.name + ".dat", std::string(300, 'x'));
    ScriptedClock clock(c.dates);
    std::string screen = runWithClock(dir, clock);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clock.reads, 3u);
    std::string shown = "KEY\r\n" + c.name + ".dat\r\nInput Log Filename: (Default is " + c.name + ".dat)\r\n";
    EXPECT_EQ(screen.substr(0, shown.size()), shown);
    EXPECT_NE(screen.find("Input Log File to be processed: " + c.name + ".dat\r\n"), std::string::npos);
    EXPECT_EQ(dir.read(c.name + ".out"), "");
    EXPECT_EQ(dir.read(c.name + ".sum"), "");
  }
}

}  // namespace
}  // namespace logsift
