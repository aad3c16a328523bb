// The operator's answer read from redirected standard input by the real
// program: the exact transcript on redirected standard output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <thread>

#include "support/long_log.h"
#include "support/run_binary.h"

namespace logsift::testing {
namespace {

std::string defaultName() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char name[40];
  std::snprintf(name, sizeof name, "19%02d%02d%02d.dat", local.tm_year % 100, local.tm_mon + 1, local.tm_mday);
  return name;
}

// The dialogue up to the answer's "? ".
std::string dialogue() {
  return "ERROR\r\n" + defaultName() + "\r\nInput Log Filename: (Default is " + defaultName() + ")\r\n? ";
}

// The lines after the answer, for a log without hits.
std::string namesOf(const std::string& input, const std::string& stem) {
  return "Input Log File to be processed: " + input + "\r\nOutput Extract File:            " + stem +
         ".out\r\nOutput Summary File:            " + stem + ".sum\r\n \r\n";
}

const std::string kQuietLog(250, 'q');

struct AnswerCase {
  const char* name;
  std::string input;
  std::string logName;  // the log file to create
  std::string transcript;
};

TEST(AnswerEndToEnd, RedirectedAnswersAndTheirTranscript) {
  const std::string stem = defaultName().substr(0, 8);
  const std::vector<AnswerCase> cases = {
      {"two items: Redo from start, then the next line is taken",
       "a, b\rapp.log\rnever, read\r",
       "app.log",
       dialogue() + "a, b\r\n\r\nRedo from start\r\n? app.log\r\n" + namesOf("app.log", "app")},
      {"text after a closing quote is refused too",
       "\"app.log\" x\rapp.log\r",
       "app.log",
       dialogue() + "\"app.log\" x\r\n\r\nRedo from start\r\n? app.log\r\n" + namesOf("app.log", "app")},
      {"a line of spaces takes the default, shown as typed",
       "   \r",
       defaultName(),
       dialogue() + "   \r\n" + namesOf(defaultName(), stem)},
      {"an empty line takes the default", "\r", defaultName(), dialogue() + "\r\n" + namesOf(defaultName(), stem)},
      {"blanks around the name are dropped, inner ones kept, case kept",
       "  my log.dat  \r",
       "my log.dat",
       dialogue() + "  my log.dat  \r\n" + namesOf("my log.dat", "my log")},
      {"editing keys write nothing; beeps as they happen",
       "ab\x07X\x1d\x1d\x08Y\x0b\x0e.l\xfeog\r",
       "YX.log",
       dialogue() + "\a\aYX.log\r\n" + namesOf("YX.log", "YX")},
      {"a zero byte gives 0xFE",
       std::string("a\0.log\r", 7),
       "a\xfe.log",
       dialogue() + "a\xfe.log\r\n" + namesOf("a\xfe.log", "a\xfe")},
      {"a line feed changes nothing, Esc erases",
       "junk\x1b" "app\n.log\r",
       "app.log",
       dialogue() + "app.log\r\n" + namesOf("app.log", "app")},
  };
  for (const AnswerCase& c : cases) {
    ScratchDir dir;
    dir.write("logsift.ini", "ERROR\r\n");
    dir.write(c.logName, kQuietLog);
    RunResult r = runLogsift(dir, c.input);
    EXPECT_EQ(r.exitCode, 0) << c.name;
    EXPECT_EQ(r.stdoutBytes, c.transcript) << c.name;
  }
}

// All bytes are waiting at once: they go in by sixteen, and the group that
// would pass 255 characters is refused whole, with one beep.
TEST(AnswerEndToEnd, LongAnswerGoesInByGroups) {
  ScratchDir dir;
  dir.write("logsift.ini", "ERROR\r\n");
  RunResult r = runLogsift(dir, std::string(260, 'x') + "\r");
  std::string line(244, 'x');
  std::string expected = dialogue() + "\a" + line + "\r\nInput Log File to be processed: " + line + "\r\n";
  EXPECT_EQ(r.stdoutBytes.substr(0, expected.size()), expected);
}

TEST(AnswerEndToEnd, QuotedAnswerKeepsItsComma) {
  ScratchDir dir;
  dir.write("logsift.ini", "ERROR\r\n");
  RunResult r = runLogsift(dir, "\"a, b\"\r");
  // The name is taken whole; the naming rules then refuse the comma when the log is opened.
  std::string expected = dialogue() + "\"a, b\"\r\n" + namesOf("a, b", "") + "\r\nBad file name in line 100 of module ";
  EXPECT_EQ(r.stdoutBytes.substr(0, expected.size()), expected);
}

TEST(AnswerEndToEnd, EndsOfTheAnswer) {
  struct Case {
    const char* name;
    std::string input;
    std::string transcriptStart;
  };
  const std::vector<Case> cases = {
      {"the end of input before Enter", "app.lo", dialogue() + "\r\nInput past end of file in line 8 of module "},
      {"Ctrl+C is a break", "app\x03.log\r", dialogue() + "*Break*"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("logsift.ini", "ERROR\r\n");
    dir.write("app.log", kQuietLog);
    RunResult r = runLogsift(dir, c.input);
    EXPECT_EQ(r.exitCode, 0) << c.name;
    EXPECT_EQ(r.stdoutBytes.substr(0, c.transcriptStart.size()), c.transcriptStart) << c.name;
    EXPECT_EQ(dir.read("app.out"), "<absent>") << c.name;
  }
  ScratchDir dir;
  dir.write("logsift.ini", "ERROR\r\n");
  EXPECT_EQ(runLogsift(dir, "app\x03.log\r").stdoutBytes, dialogue() + "*Break*");
}

TEST(AnswerEndToEnd, OutputFilesOfTheTypedName) {
  ScratchDir dir;
  dir.write("logsift.ini", "ERROR\r\n");
  dir.write("app.log", std::string(150, 'q') + " ERROR " + kQuietLog);
  RunResult r = runLogsift(dir, "x, y\r  app.log\r");
  EXPECT_NE(r.stdoutBytes.find("Redo from start\r\n? "), std::string::npos);
  EXPECT_NE(dir.read("app.out"), "<absent>");
  EXPECT_NE(dir.read("app.out").find("ERROR"), std::string::npos);
  EXPECT_EQ(dir.read("app.sum"), "ERROR          1 \r\n");
}

// After the answer's CR the rest of standard input is the keyboard's:
// read from "KYBD:", every byte arrives, zero bytes included.
TEST(AnswerEndToEnd, BytesAfterTheAnswerReachAKeyboardChannel) {
  ScratchDir dir;
  dir.write("logsift.ini", "ERROR\r\n");
  std::string window = std::string(49, 'q') + std::string(1, '\0') + std::string(49, 'q') + " ERROR " +
                       std::string(94, 'q');
  ASSERT_EQ(window.size(), 200u);
  runLogsift(dir, "KYBD:\r" + window);
  EXPECT_NE(dir.read("K.out").find(">>>" + window + "<<<"), std::string::npos) << dir.read("K.out");
}

// Standard input is read one byte at a time, so the bytes after the
// answer's CR are left for whoever reads it next: here the log itself,
// named through a link to /dev/stdin.
TEST(AnswerEndToEnd, ALogOnStandardInputBeginsRightAfterTheAnswer) {
  const std::string log = longLog(100 << 10);
  ScratchDir clean;
  clean.write("logsift.ini", iniLines({kLongLogKeyword}));
  clean.write("app.log", log);
  RunResult expected = runLogsift(clean, "app.log\r");
  ASSERT_NE(clean.read("app.sum"), "<absent>");

  ScratchDir dir;
  dir.write("logsift.ini", iniLines({kLongLogKeyword}));
  ASSERT_EQ(::symlink("/dev/stdin", dir.file("app.log").c_str()), 0);
  int input[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  Launch launch;
  launch.stdinFd = input[0];
  int pid = startLogsift(dir, "", launch);
  ::close(input[0]);
  std::thread feeder([&] {
    std::string bytes = "app.log\r" + log;
    for (size_t at = 0; at < bytes.size();) {
      ssize_t n = ::write(input[1], bytes.data() + at, bytes.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    ::close(input[1]);
  });
  RunResult r = finishLogsift(dir, pid);
  feeder.join();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(dir.read("app.sum"), clean.read("app.sum"));
  EXPECT_TRUE(dir.read("app.out") == clean.read("app.out")) << "the extracts differ";
  EXPECT_TRUE(r.stdoutBytes == expected.stdoutBytes) << "the screen texts differ";
}

}  // namespace
}  // namespace logsift::testing
