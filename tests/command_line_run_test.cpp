// The real binary given arguments: --help and --version answer on
// standard output and touch nothing else; any other arguments leave a note
// on standard error and the run as it is without them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "support/run_expectations.h"
#include "support/scan_model.h"

namespace logsift::testing {
namespace {

std::set<std::string> entriesOf(const ScratchDir& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.insert(e.path().filename().string());
  return names;
}

// A directory in which a run would read the list and the log and write
// the extract and the summary.
void prepareRun(const ScratchDir& dir) {
  dir.write("logsift.ini", iniLines({"ERROR"}));
  dir.write("app.log", filler(3) + "2026-12-23 08:16:00 db01 postgres[88]: ERROR could not extend file\r\n" +
                           filler(3, 4));
}

TEST(CommandLineRun, HelpAndVersionWriteTheirTextAndReadAndWriteNothingElse) {
  struct Case {
    const char* argument;
    std::string text;
  };
  for (const Case& c : {Case{"--help", usageText()}, Case{"--version", versionText()}}) {
    SCOPED_TRACE(c.argument);
    ScratchDir dir;
    prepareRun(dir);
    dir.write("answer", "app.log\r");
    std::set<std::string> before = entriesOf(dir);
    int answer = ::open(dir.file("answer").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(answer, 0);
    int err = ::open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    Launch launch;
    launch.stdinFd = answer;
    launch.stderrFd = err;
    launch.arguments = {c.argument};
    RunResult r = finishLogsift(dir, startLogsift(dir, "", launch));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.stdoutBytes, c.text);
    EXPECT_EQ(::lseek(answer, 0, SEEK_CUR), 0) << "standard input was read";
    ::close(answer);
    ::close(err);
    EXPECT_EQ(dir.read("err"), "");
    std::set<std::string> after = entriesOf(dir);
    after.erase("err");
    EXPECT_EQ(after, before);
  }
}

// Scripts that pass arguments keep working: the screen text and the files
// are those of the same run without them.
TEST(CommandLineRun, OtherArgumentsAreIgnoredWithOneNote) {
  ScratchDir bare;
  RunResult withoutList = runLogsift(bare, "");
  ASSERT_NE(withoutList.stdoutBytes.find("File not found in line 4010"), std::string::npos);
  for (std::vector<std::string> arguments :
       {std::vector<std::string>{"foo"}, {"app.log"}, {""}, {"-h"}, {"--help", "more"}, {"--version", "--help"}}) {
    SCOPED_TRACE(arguments[0]);
    NotedRun r = runLogsiftNoted(bare, "", arguments);
    EXPECT_EQ(r.result.exitCode, 0);
    EXPECT_EQ(r.notes, ignoredArgumentsNote());
    EXPECT_EQ(r.result.stdoutBytes, withoutList.stdoutBytes);
  }

  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string day = todaysDefaultName();
    ScratchDir plain, given;
    prepareRun(plain);
    prepareRun(given);
    RunResult expected = runLogsift(plain, "app.log\r");
    NotedRun r = runLogsiftNoted(given, "app.log\r", {"b.log"});
    if (todaysDefaultName() != day) continue;  // the default name on the screen changed
    EXPECT_EQ(r.notes, ignoredArgumentsNote());
    EXPECT_EQ(r.result.stdoutBytes, expected.stdoutBytes);
    EXPECT_NE(given.read("app.sum"), "");
    EXPECT_EQ(given.read("app.out"), plain.read("app.out"));
    EXPECT_EQ(given.read("app.sum"), plain.read("app.sum"));
    EXPECT_FALSE(given.exists("b.out"));
    return;
  }
  GTEST_SKIP() << "the date changed during the runs";
}

}  // namespace
}  // namespace logsift::testing
