// The whole run on the real binary with redirected standard input and
// output: exact bytes of the screen text, the extract file and the summary
// file, against a model of the window worked out from the rules.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/run_expectations.h"
#include "support/scan_model.h"

namespace logsift::testing {
namespace {

struct FullRunCase {
  const char* name;
  std::vector<std::string> keywords;  // as the list file gives them
  std::string ini;
  std::string log;
  std::vector<long> counts;  // worked out by hand
};

void PrintTo(const FullRunCase& c, std::ostream* os) { *os << c.name; }

std::string placed(std::string base, size_t position1, std::string_view text) {
  base.replace(position1 - 1, text.size(), text);
  return base;
}

std::vector<FullRunCase> fullRunCases() {
  std::vector<FullRunCase> cases;
  cases.push_back({"SeveralKeywords",
                   {"ERROR", "WARN", "TIMEOUT"},
                   iniLines({"ERROR", "WARN", "TIMEOUT"}),
                   filler(4) +
                       "2026-12-23 08:16:00 db01 postgres[88]: ERROR could not extend file\r\n"
                       "2026-12-23 08:16:01 db01 postgres[88]: WARN checkpoints too frequent\r\n"
                       "2026-12-23 08:16:02 api01 gateway: upstream TIMEOUT after 30s\r\n"
                       // folded to upper case after the first 200 characters: a hit
                       "2026-12-23 08:16:03 api01 gateway: retry failed with error 504\r\n"
                       // at a line start, before a colon, before a tab: no hits
                       "ERROR at line start\r\n"
                       "2026-12-23 08:16:04 api01 gateway: ERROR: bad gateway\r\n"
                       "2026-12-23 08:16:05 api01 gateway: WARN\tslow backend\r\n"
                       "2026-12-23 08:16:06 db01 postgres[88]: ERROR deadlock detected, WARN retrying\r\n" +
                       filler(3, 7),
                   {3, 2, 1}});
  cases.push_back({"KeywordEndingTheLogIsHitByTheFlush",
                   {"FATAL"},
                   iniLines({"FATAL"}),
                   filler(5) + "2026-12-23 09:00:00 app01 worker: shutting down FATAL",
                   {1}});
  {
    // Lower-case letters hit only within the first 200 characters: at 40
    // (never tested), 120 and 190 as typed; at 196 the last letter is the
    // 201st character and folded; at 400 folded, so only ERROR hits.
    std::string log(600, '.');
    for (size_t at : std::initializer_list<size_t>{40, 120, 190, 196, 400}) log = placed(log, at, " error ");
    cases.push_back({"LowerCaseKeywordHitsOnlyInTheFirst200", {"error", "ERROR"}, iniLines({"error", "ERROR"}), log,
                     {2, 1}});
  }
  {
    // In a log of N characters, a padded keyword from character N-107 is
    // tested by the scan loop, one from N-94 by the flush; one from N-100
    // lies where the window completed by the last character would test it,
    // and that window is never tested.
    std::string log = filler(6);
    size_t n = log.size();
    for (size_t at : std::initializer_list<size_t>{n - 107, n - 100, n - 94}) log = placed(log, at, " LOST ");
    cases.push_back({"WindowCompletedByTheLastCharacterIsNotTested", {"LOST"}, iniLines({"LOST"}), log, {2}});
  }
  cases.push_back({"OverlappingHits",
                   {"X X"},
                   iniLines({"X X"}),
                   filler(4) + "2026-12-23 08:20:00 lab01 probe: axes X X X checked\r\n" + filler(3, 9),
                   {2}});
  cases.push_back({"KeywordListedTwice",
                   {"WARN", "WARN"},
                   iniLines({"WARN", "WARN"}),
                   filler(4) + "2026-12-23 08:21:00 app01 cache: WARN eviction storm\r\n" + filler(1, 3) +
                       "2026-12-23 08:21:09 app01 cache: WARN hit ratio low\r\n" + filler(3, 5),
                   {2, 2}});
  // The trailing empty line gives an empty keyword; the log has no two
  // spaces in a row and ends with a line feed, so its hits are the last
  // 100 rounds of the flush.
  cases.push_back({"EmptyKeywordFromTrailingEmptyLine",
                   {"ERROR", ""},
                   "ERROR\r\n\r\n",
                   filler(5) + "2026-12-23 08:22:00 db01 postgres[88]: ERROR out of memory\r\n" + filler(1, 2),
                   {1, 100}});
  cases.push_back({"NoHits", {"PANIC", "Segfault"}, iniLines({"PANIC", "Segfault"}), filler(8), {0, 0}});
  cases.push_back({"DataEndAtTheFirst1A",
                   {"ERROR"},
                   iniLines({"ERROR"}),
                   filler(4) + "2026-12-23 08:23:00 db01 postgres[88]: ERROR disk full\r\n" +
                       "2026-12-23 08:23:01 db01 postgres[88]: last words ERROR" + "\x1a" +
                       " ERROR after the end ERROR \r\n" + filler(2),
                   {2}});
  return cases;
}

class FullRun : public ::testing::TestWithParam<FullRunCase> {};

TEST_P(FullRun, ScreenExtractAndSummaryAreExact) {
  const FullRunCase& c = GetParam();
  ScratchDir dir;
  dir.write("logsift.ini", c.ini);
  dir.write("app.log", c.log);
  ModelRun model = modelScan(c.keywords, c.log);
  ASSERT_EQ(model.counts, c.counts) << "the model disagrees with the counts worked out by hand";

  DatedRun run = runDated(dir, "app.log\r");
  SKIP_IF_DATE_CHANGED(run);
  EXPECT_EQ(run.result.stdoutBytes, modelDialogue(c.keywords, run.defaultName, "app.log") + modelNames("app.log") +
                                        model.screenBlocks + model.screenSummary);
  EXPECT_EQ(dir.read("app.out"), model.extract);
  EXPECT_EQ(dir.read("app.sum"), model.summary);
  EXPECT_EQ(dir.read("app.log"), c.log);
}

INSTANTIATE_TEST_SUITE_P(Logs, FullRun, ::testing::ValuesIn(fullRunCases()),
                         [](const auto& param) { return std::string(param.param.name); });

// The model's rules stated directly on a few bytes that matter.
TEST(RunSequenceEndToEnd, LineEndsInsideAHitWindow) {
  ScratchDir dir;
  dir.write("logsift.ini", iniLines({"WARN"}));
  std::string log = filler(4) + "2026-12-23 08:30:00 app01 pool: WARN 9 of 10 in use\r\n" + filler(3);
  dir.write("app.log", log);
  std::string screen = runLogsift(dir, "app.log\r").stdoutBytes;
  // In the file the log's CR LF pairs are copied unchanged: the window
  // line starts 99 characters before the hit's space, and holds the
  // log's letters upper-cased from its 201st character on.
  std::string folded = log;
  for (size_t i = 200; i < folded.size(); ++i)
    if (folded[i] >= 'a' && folded[i] <= 'z') folded[i] = static_cast<char>(folded[i] - 32);
  size_t hit = log.find(" WARN ");
  std::string window = folded.substr(hit - 99, 200);
  EXPECT_EQ(dir.read("app.out"), "< WARN >\r\n \r\n>>>" + window + "<<<\r\n \r\n");
  EXPECT_NE(window.find("\r\n2026-12-23 08:30:00"), std::string::npos);
  // On the screen each CR and each LF is a line end of its own.
  EXPECT_NE(screen.find("\r\n\r\n2026-12-23 08:30:00 APP01 POOL: WARN 9 OF 10 IN USE\r\n\r\n"), std::string::npos);
  EXPECT_EQ(dir.read("app.sum"), "WARN" + std::string(10, ' ') + " 1 \r\n");
}

// The summary's zone on a redirected standard output, after keywords of
// tabs: the redirected column is 8 bits, so 32 tabs bring it round to
// position 0 (a zone of 14 spaces) and 31 tabs and 7 letters to position
// 255 (no room: a line end before the count).
TEST(RunSequenceEndToEnd, SummaryZoneAfterKeywordsOfTabs) {
  const std::string tabs32(32, '\t');
  const std::string tabs31 = std::string(31, '\t') + "ABCDEFG";
  ScratchDir dir;
  dir.write("logsift.ini", "\"" + tabs32 + "\"\r\n\"" + tabs31 + "\"\r\n");
  std::string log = filler(4) + "2026-12-23 08:31:00 app01 fmt: x " + tabs32 + " y\r\n" +
                    "2026-12-23 08:31:01 app01 fmt: x " + tabs31 + " y\r\n" + filler(3);
  dir.write("app.log", log);
  ModelRun model = modelScan({tabs32, tabs31}, log);
  ASSERT_EQ(model.counts, (std::vector<long>{1, 1}));
  DatedRun run = runDated(dir, "app.log\r");
  SKIP_IF_DATE_CHANGED(run);
  const std::string summary = tabs32 + std::string(14, ' ') + " 1 \r\n" + tabs31 + "\r\n" + " 1 \r\n";
  EXPECT_EQ(run.result.stdoutBytes, modelDialogue({tabs32, tabs31}, run.defaultName, "app.log") +
                                        modelNames("app.log") + model.screenBlocks + summary);
  // The file's column counter passes over the tabs: 0 and 7.
  EXPECT_EQ(dir.read("app.sum"),
            tabs32 + std::string(14, ' ') + " 1 \r\n" + tabs31 + std::string(7, ' ') + " 1 \r\n");
  EXPECT_EQ(dir.read("app.out"), model.extract);
}

TEST(RunSequenceEndToEnd, EmptyOrBlankAnswerTakesTheDefaultName) {
  for (std::string answer : {"", "   "}) {
    ScratchDir dir;
    dir.write("logsift.ini", iniLines({"ERROR"}));
    std::string log = filler(4) + "2026-12-23 08:40:00 db01 postgres[88]: ERROR lost connection\r\n" + filler(2);
    std::string name = todaysDefaultName();
    dir.write(name, log);
    DatedRun run = runDated(dir, answer + "\r");
    SKIP_IF_DATE_CHANGED(run);
    ASSERT_EQ(run.defaultName, name);
    std::string stem = name.substr(0, 8);
    ModelRun model = modelScan({"ERROR"}, log);
    EXPECT_EQ(run.result.stdoutBytes,
              modelDialogue({"ERROR"}, name, answer) + modelNames(name) + model.screenBlocks + model.screenSummary);
    EXPECT_EQ(dir.read(stem + ".out"), model.extract);
    EXPECT_EQ(dir.read(stem + ".sum"), "ERROR" + std::string(9, ' ') + " 1 \r\n");
  }
}

TEST(RunSequenceEndToEnd, DefaultNameIsTheFixedCenturyAndTodaysDigits) {
  std::string name = todaysDefaultName();
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  ASSERT_EQ(name.size(), 12u);
  EXPECT_EQ(name.substr(0, 2), "19");
  EXPECT_EQ(std::stoi(name.substr(4, 2)), local.tm_mon + 1);
  EXPECT_EQ(name.substr(8), ".dat");
}

TEST(RunSequenceEndToEnd, MissingKeywordListShowsOnlyTheFailure) {
  ScratchDir dir;
  std::string log = filler(6);
  dir.write("app.log", log);
  RunResult first = runLogsift(dir, "app.log\r");
  EXPECT_EQ(first.exitCode, 0);
  std::string address = expectFailureAfter(first.stdoutBytes, "", "File not found", 4010);
  EXPECT_EQ(dir.read("app.log"), log);
  EXPECT_FALSE(dir.exists("app.out"));
  EXPECT_FALSE(dir.exists("app.sum"));
  // The code address names the failing site, the same in every run.
  RunResult second = runLogsift(dir, "app.log\r");
  EXPECT_EQ(second.stdoutBytes, first.stdoutBytes);
  EXPECT_EQ(expectFailureAfter(second.stdoutBytes, "", "File not found", 4010), address);
}

TEST(RunSequenceEndToEnd, AnswerOfOneToThreeCharactersFailsAtLine20) {
  for (std::string answer : {"a", "ab", "abc"}) {
    ScratchDir dir;
    dir.write("logsift.ini", iniLines({"ERROR"}));
    dir.write(answer, filler(6));
    DatedRun run = runDated(dir, answer + "\r");
    SKIP_IF_DATE_CHANGED(run);
    std::string before =
        modelDialogue({"ERROR"}, run.defaultName, answer) + "Input Log File to be processed: " + answer + "\r\n";
    expectFailureAfter(run.result.stdoutBytes, before, "Illegal function call", 20);
    EXPECT_EQ(dir.read(answer), filler(6));
    EXPECT_FALSE(dir.exists(".out"));
  }
}

// A pre-existing summary file stays as it was when the run ends before line 700.
TEST(RunSequenceEndToEnd, ShortLogsFailAtTheFillOrTheFirstRead) {
  const std::string oldSummary = "ERROR          7 \r\n";
  struct ShortLog {
    const char* what;
    std::string log;
    int line;
  };
  std::string exactly200 = placed(std::string(filler(4).substr(0, 200)), 100, " ERROR ");
  ASSERT_EQ(exactly200.size(), 200u);
  const ShortLog logs[] = {
      {"empty", "", 120},
      {"150 characters", filler(4).substr(0, 150), 120},
      {"199 characters then 0x1A", filler(4).substr(0, 199) + "\x1a" + filler(2), 120},
      {"exactly 200 characters", exactly200, 240},
      {"200 characters then 0x1A", exactly200 + "\x1a ERROR more", 240},
  };
  for (const ShortLog& s : logs) {
    SCOPED_TRACE(s.what);
    ScratchDir dir;
    dir.write("logsift.ini", iniLines({"ERROR"}));
    dir.write("app.log", s.log);
    dir.write("app.out", "stale extract\r\n");
    dir.write("app.sum", oldSummary);
    DatedRun run = runDated(dir, "app.log\r");
    SKIP_IF_DATE_CHANGED(run);
    // With 200 characters the first window is tested, and hits, before the read fails.
    ModelRun model = s.line == 240 ? modelScan({"ERROR"}, s.log) : ModelRun{};
    if (s.line == 240) {
      ASSERT_EQ(model.counts, std::vector<long>{1});
    }
    std::string before = modelDialogue({"ERROR"}, run.defaultName, "app.log") + modelNames("app.log") +
                         model.screenBlocks;
    expectFailureAfter(run.result.stdoutBytes, before, "Input past end of file", s.line);
    EXPECT_EQ(dir.read("app.out"), model.extract);
    EXPECT_EQ(dir.read("app.sum"), oldSummary);
  }
}

TEST(RunSequenceEndToEnd, NameEndingInOutFailsBeforeTheLogIsRead) {
  ScratchDir dir;
  dir.write("logsift.ini", iniLines({"ERROR"}));
  std::string log = filler(4) + "2026-12-23 08:50:00 db01 postgres[88]: ERROR checksum mismatch\r\n" + filler(2);
  // The extract name trace.out is the log itself, whatever the case.
  dir.write("trace.OUT", log);
  DatedRun run = runDated(dir, "trace.OUT\r");
  SKIP_IF_DATE_CHANGED(run);
  expectFailureAfter(run.result.stdoutBytes,
                     modelDialogue({"ERROR"}, run.defaultName, "trace.OUT") + modelNames("trace.OUT"),
                     "File already open", 105);
  EXPECT_EQ(dir.read("trace.OUT"), log);
  EXPECT_FALSE(dir.exists("trace.sum"));
}

TEST(RunSequenceEndToEnd, NameEndingInSumFailsAfterTheScan) {
  ScratchDir dir;
  dir.write("logsift.ini", iniLines({"ERROR", "WARN"}));
  std::string log = filler(4) + "2026-12-23 08:55:00 db01 postgres[88]: ERROR checksum mismatch\r\n" +
                    "2026-12-23 08:55:01 db01 postgres[88]: WARN vacuum behind\r\n" + filler(2);
  dir.write("night.Sum", log);
  ModelRun model = modelScan({"ERROR", "WARN"}, log);
  ASSERT_EQ(model.counts, (std::vector<long>{1, 1}));
  DatedRun run = runDated(dir, "night.Sum\r");
  SKIP_IF_DATE_CHANGED(run);
  expectFailureAfter(run.result.stdoutBytes,
                     modelDialogue({"ERROR", "WARN"}, run.defaultName, "night.Sum") + modelNames("night.Sum") +
                         model.screenBlocks,
                     "File already open", 700);
  EXPECT_EQ(dir.read("night.out"), model.extract);
  EXPECT_EQ(dir.read("night.Sum"), log);
  // Nothing but the list, the log and the extract (and the harness's own files).
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    std::string n = entry.path().filename().string();
    if (n[0] != '.') names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"logsift.ini", "night.Sum", "night.out"}));
}

// The answer is one item: spaces around it are dropped, quotes removed;
// a second item or text after the closing quote is refused and asked again.
TEST(RunSequenceEndToEnd, AnswerFormsAndRedoFromStart) {
  struct Answer {
    std::string typed;  // the bytes of standard input
    std::string shown;  // the screen from the "? " of the first entry on
  };
  const Answer answers[] = {
      {"  app.log  \r", "?   app.log  \r\n"},
      {"\"app.log\"\r", "? \"app.log\"\r\n"},
      {"a,b\rapp.log\r", "? a,b\r\n\r\nRedo from start\r\n? app.log\r\n"},
      {"\"app.log\" x\r\napp.log\r", "? \"app.log\" x\r\n\r\nRedo from start\r\n? app.log\r\n"},
  };
  std::string log = filler(4) + "2026-12-23 09:30:00 db01 postgres[88]: ERROR lock timeout\r\n" + filler(2);
  ModelRun model = modelScan({"ERROR"}, log);
  for (const Answer& a : answers) {
    SCOPED_TRACE(a.typed);
    ScratchDir dir;
    dir.write("logsift.ini", iniLines({"ERROR"}));
    dir.write("app.log", log);
    DatedRun run = runDated(dir, a.typed);
    SKIP_IF_DATE_CHANGED(run);
    std::string dialogue = modelDialogue({"ERROR"}, run.defaultName, "");
    dialogue.resize(dialogue.size() - 4);  // up to the first "? "
    EXPECT_EQ(run.result.stdoutBytes,
              dialogue + a.shown + modelNames("app.log") + model.screenBlocks + model.screenSummary);
    EXPECT_EQ(dir.read("app.sum"), model.summary);
  }
}

// A log that cannot be opened fails at line 100, before the extract file
// is touched; a four-character name opens the log, then its extract name
// ".out" breaks the naming rules.
TEST(RunSequenceEndToEnd, LogOpenFailuresLeaveTheExtractUntouched) {
  struct OpenCase {
    std::string answer;
    const char* message;
    int line;
  };
  const OpenCase cases[] = {
      {"nope.log", "File not found", 100},
      {"nodir/nope.log", "Path not found", 100},
      {"verylongname.log", "Bad file name", 100},
      {"abcd", "Bad file name", 105},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.answer);
    ScratchDir dir;
    dir.write("logsift.ini", iniLines({"ERROR"}));
    dir.write("abcd", filler(6));
    std::string extract = c.answer.substr(0, c.answer.size() - 4) + ".out";
    bool here = extract.find('/') == std::string::npos;
    if (here) dir.write(extract, "old extract\r\n");
    DatedRun run = runDated(dir, c.answer + "\r");
    SKIP_IF_DATE_CHANGED(run);
    expectFailureAfter(run.result.stdoutBytes,
                       modelDialogue({"ERROR"}, run.defaultName, c.answer) + modelNames(c.answer), c.message, c.line);
    if (here) {
      EXPECT_EQ(dir.read(extract), "old extract\r\n");
    }
    EXPECT_EQ(dir.read("abcd"), filler(6));
  }
}

// `logsift | head`: standard output is a pipe whose reader has gone. The
// screen text is lost; the run still ends normally with both files whole.
TEST(RunSequenceEndToEnd, ReaderThatGoesAwayLosesOnlyTheScreenText) {
  ScratchDir dir;
  dir.write("logsift.ini", iniLines({"ERROR", "WARN"}));
  std::string log;
  for (int i = 0; i < 40; ++i)
    log += filler(3, i) + "2026-12-23 09:10:00 api01 orders[3120]: ERROR payment declined, WARN retry\r\n";
  dir.write("app.log", log);
  dir.write("answer", "app.log\r");
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    int in = ::open("answer", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(fds[1], 1);
    ::execl(LOGSIFT_BINARY, "logsift", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ModelRun model = modelScan({"ERROR", "WARN"}, log);
  ASSERT_EQ(model.counts, (std::vector<long>{40, 40}));
  EXPECT_EQ(dir.read("app.out"), model.extract);
  EXPECT_EQ(dir.read("app.sum"), model.summary);
}

}  // namespace
}  // namespace logsift::testing
