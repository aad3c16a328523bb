// The default name offered for the log, from an injected clock, through a
// whole run inside the test process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <string>

#include "app/start_up.h"
#include "rig/fault_file_system.h"
#include "rig/scripted_clock.h"
#include "support/run_binary.h"

namespace logsift {
namespace {

using testing::ScratchDir;
using testing::FaultFileSystem;

using testing::ScriptedClock;

// Runs with an empty answer, so that the default name is taken; returns the screen text.
std::string runWithClock(const ScratchDir& dir, Clock& clock) {
  dir.write("answer", "\r");
  int in = ::open(dir.file("answer").c_str(), O_RDONLY);
  int out = ::open(dir.file("screen").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  FaultFileSystem fs;
    fs.setCurrentDirectory(dir.path());
  RunSetup setup;
  setup.fileSystem = &fs;
  setup.clock = &clock;
  setup.inputFd = in;
  setup.outputFd = out;
  EXPECT_EQ(startAndRun(setup), 0);
  ::close(in);
  ::close(out);
  return dir.read("screen");
}

std::string logOf(int lines) {
  std::string log;
  for (int i = 0; i < lines; ++i) log += "2026-12-23 08:15:00 web01 nginx[2211]: GET /health 200 ERROR \r\n";
  return log;
}

TEST(DefaultNameFromClock, CenturyIsAlwaysNineteen) {
  struct Case {
    CalendarDate date;
    const char* name;
  };
  const Case cases[] = {
      {{1998, 7, 14}, "19980714.dat"},
      {{2024, 3, 5}, "19240305.dat"},
      {{2026, 12, 23}, "19261223.dat"},
      {{2100, 1, 1}, "19000101.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.write("logsift.ini", "ERROR\r\n");
    dir.write(c.name, logOf(6));
    ScriptedClock clock({c.date});
    std::string screen = runWithClock(dir, clock);
    std::string stem = std::string(c.name).substr(0, 8);
    std::string expected = std::string("ERROR\r\n") + c.name + "\r\nInput Log Filename: (Default is " + c.name +
                           ")\r\n? \r\nInput Log File to be processed: " + c.name + "\r\n";
    EXPECT_EQ(screen.substr(0, expected.size()), expected);
    EXPECT_TRUE(dir.exists(stem + ".out"));
    // The first line's hit lies before the match position of the first window.
    EXPECT_EQ(dir.read(stem + ".sum"), "ERROR" + std::string(9, ' ') + " 5 \r\n");
  }
}

// The date is read once for the year, once for the month and once for
// the day: a run started as the year turns mixes the two dates.
TEST(DefaultNameFromClock, DateIsReadForEachPart) {
  ScratchDir dir;
  dir.write("logsift.ini", "ERROR\r\n");
  ScriptedClock clock({{1998, 12, 31}, {1999, 1, 1}});
  std::string screen = runWithClock(dir, clock);
  EXPECT_NE(screen.find("\r\n19980101.dat\r\nInput Log Filename: (Default is 19980101.dat)\r\n"), std::string::npos)
      << screen;
}

}  // namespace
}  // namespace logsift
