// The process's arguments: only --help and --version, each alone, are
// answered instead of a run; every other set of arguments is a run that
// ignores them with a note.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"

namespace logsift {
namespace {

TEST(CommandLine, OnlyHelpAndVersionAloneAreAnsweredWithoutARun) {
  using Request = CommandLine::Request;
  struct Case {
    std::vector<std::string_view> arguments;
    Request request;
    bool ignored;
  };
  const Case cases[] = {
      {{}, Request::Run, false},
      {{"--help"}, Request::Help, false},
      {{"--version"}, Request::Version, false},
      {{"app.log"}, Request::Run, true},
      {{""}, Request::Run, true},
      {{"-h"}, Request::Run, true},
      {{"--HELP"}, Request::Run, true},
      {{"--version=2"}, Request::Run, true},
      {{"--help", "app.log"}, Request::Run, true},
      {{"app.log", "--version"}, Request::Run, true},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (std::string_view a : c.arguments) shown += "[" + std::string(a) + "]";
    SCOPED_TRACE(shown);
    std::vector<const char*> argv;
    for (std::string_view a : c.arguments) argv.push_back(a.data());
    CommandLine line = readCommandLine(argv);
    EXPECT_EQ(line.request, c.request);
    EXPECT_EQ(line.argumentsIgnored, c.ignored);
  }
}

// What a user who has never read the manual needs, in a terminal's width.
TEST(CommandLine, TheUsageSaysWhatARunNeedsAndWhereItsOutputGoes) {
  std::string usage = usageText();
  for (const char* topic : {"Usage: logsift\n", "logsift.ini", "CR LF", "\\r", "NAME.out", "NAME.sum",
                            "next to the log", "exit status 0", "--version", "man logsift"})
    EXPECT_NE(usage.find(topic), std::string::npos) << topic;
  size_t start = 0;
  for (size_t end = usage.find('\n'); end != std::string::npos; end = usage.find('\n', start)) {
    EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);
    start = end + 1;
  }
  EXPECT_EQ(start, usage.size()) << "the usage ends with a line end";
  EXPECT_EQ(versionText(), std::string("logsift ") + LOGSIFT_VERSION + "\n");
  std::string note = ignoredArgumentsNote();
  EXPECT_EQ(note.find('\n'), note.size() - 1);
  EXPECT_NE(note.find("takes no arguments"), std::string::npos);
  EXPECT_NE(note.find("asks for the log's name"), std::string::npos);
}

}  // namespace
}  // namespace logsift
