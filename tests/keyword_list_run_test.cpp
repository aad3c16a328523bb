// Loading "logsift.ini" in the real binary: what its text gives as
// keywords (each echoed as a line of its own), the 999 limit, the data end
// at 0x1A, the failures of the load, and the warning on standard error of
// a list whose lines run together, which changes nothing else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "support/run_expectations.h"
#include "support/scan_model.h"

namespace logsift::testing {
namespace {

struct ListCase {
  const char* name;
  std::string ini;
  std::vector<std::string> keywords;
  bool warned = false;  // a line feed with no CR before it, in the data
};

// GoogleTest finds this through the argument's type and uses it to print the parameter, instead of
// dumping the struct's bytes.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

std::vector<ListCase> listCases() {
  return {
      {"TwoOnOneLine", "ERROR, FATAL\r\n", {"ERROR", "FATAL"}},
      {"LeadingBlanksAndTrailingSpacesDropped", " \t ERROR  \r\nWARN\t\r\n", {"ERROR", "WARN\t"}},
      {"QuotedKeepsCommasAndSpaces", "  \"A, B\"  \r\n\" DISK FULL \"\r\n", {"A, B", " DISK FULL "}},
      {"EmptyLineAndLineOfSpaces", "ERROR\r\n\r\n   \r\nWARN\r\n", {"ERROR", "", "", "WARN"}},
      {"TrailingCommaGivesAnEmptyKeyword", "ERROR,\r\nWARN\r\n", {"ERROR", "", "WARN"}},
      {"LineFeedOnlyRunsTogether", "ERROR\nWARN\nFATAL, PANIC\n", {"ERRORWARNFATAL", "PANIC"}, true},
      {"OneLineFeedAloneAmongCrLf", "ERROR\r\nWARN\nFATAL\r\n", {"ERROR", "WARNFATAL"}, true},
      {"LineFeedsAfterTheDataEnd", "ERROR\r\n\x1aWARN\nFATAL\n", {"ERROR"}},
      {"CarriageReturnOnly", "ERROR\rFATAL\r", {"ERROR", "FATAL"}},
      {"LastLineWithoutLineEnd", "ERROR\r\nWARN", {"ERROR", "WARN"}},
      {"DataEndAt1A", "ERROR\r\n\x1aWARN\r\n", {"ERROR"}},
      {"CaseKept", "error\r\nWarn\r\n", {"error", "Warn"}},
      {"EmptyFile", "", {}},
      {"FirstByte1A", "\x1a" "ERROR\r\n", {}},
  };
}

class KeywordListLoad : public ::testing::TestWithParam<ListCase> {};

// The echo shows the keywords; the hits and the summary show that the
// scan uses exactly those.
TEST_P(KeywordListLoad, KeywordsAreEchoedAndScanned) {
  const ListCase& c = GetParam();
  ScratchDir dir;
  dir.write("logsift.ini", c.ini);
  std::string log = filler(4) + "2026-12-23 09:00:00 db01 app: ERROR then FATAL and WARN and A, B and error\r\n" +
                    "2026-12-23 09:00:01 db01 app: ERRORWARNFATAL PANIC  DISK FULL  end\r\n" + filler(3, 5);
  dir.write("app.log", log);
  std::string notes;
  DatedRun run = runDated(dir, "app.log\r", &notes);
  SKIP_IF_DATE_CHANGED(run);
  ModelRun model = modelScan(c.keywords, log);
  EXPECT_EQ(run.result.stdoutBytes, modelDialogue(c.keywords, run.defaultName, "app.log") + modelNames("app.log") +
                                        model.screenBlocks + model.screenSummary);
  EXPECT_EQ(dir.read("app.out"), model.extract);
  EXPECT_EQ(dir.read("app.sum"), model.summary);
  if (!c.warned) {
    EXPECT_EQ(notes, "");
    return;
  }
  EXPECT_EQ(notes.find('\n'), notes.size() - 1) << "one line: " << notes;
  EXPECT_NE(notes.find("run together into one keyword"), std::string::npos) << notes;
  EXPECT_NE(notes.find("sed -i 's/\\r*$/\\r/' logsift.ini"), std::string::npos) << notes;
}

// The warning names the file the run reads, in the case it has, so that
// its fix works as shown; a list that is not a regular file is not looked
// at before the run, which must get all of it.
TEST(KeywordListEndToEnd, TheWarningNamesTheFileTheRunReads) {
  ScratchDir dir;
  dir.write("LOGSIFT.INI", "ERROR\nWARN\n");
  std::string notes;
  DatedRun run = runDated(dir, "nope.log\r", &notes);
  EXPECT_EQ(run.result.stdoutBytes.substr(0, 11), "ERRORWARN\r\n");
  EXPECT_NE(notes.find(" LOGSIFT.INI has lines"), std::string::npos) << notes;
  EXPECT_NE(notes.find("\\r/' LOGSIFT.INI\n"), std::string::npos) << notes;

  ScratchDir fifoDir;
  ASSERT_EQ(::mkfifo(fifoDir.file("logsift.ini").c_str(), 0600), 0);
  // The writer's open waits for the run's; an open before the run would
  // let it write into a pipe that is then closed, and the list be lost.
  std::thread writer([&] {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    int fd = ::open(fifoDir.file("logsift.ini").c_str(), O_WRONLY);
    if (fd < 0) return;
    EXPECT_EQ(::write(fd, "ERROR\nWARN\n", 11), 11);
    ::close(fd);
  });
  NotedRun fromFifo = runLogsiftNoted(fifoDir, "nope.log\r");
  writer.join();
  EXPECT_EQ(fromFifo.result.stdoutBytes.substr(0, 11), "ERRORWARN\r\n");
  EXPECT_EQ(fromFifo.notes, "");
}

INSTANTIATE_TEST_SUITE_P(ListTexts, KeywordListLoad, ::testing::ValuesIn(listCases()),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(KeywordListEndToEnd, NoKeywordsGiveEmptyFiles) {
  ScratchDir dir;
  dir.write("logsift.ini", "");
  dir.write("app.log", filler(6));
  // Old content, so that an empty app.out afterwards shows the run cleared the file although it
  // had nothing to write.
  dir.write("app.out", "stale\r\n");
  DatedRun run = runDated(dir, "app.log\r");
  SKIP_IF_DATE_CHANGED(run);
  EXPECT_EQ(run.result.stdoutBytes, modelDialogue({}, run.defaultName, "app.log") + modelNames("app.log"));
  EXPECT_EQ(dir.read("app.out"), "");
  EXPECT_EQ(dir.read("app.sum"), "");
}

TEST(KeywordListEndToEnd, OnlyTheFirst999AreLoaded) {
  std::vector<std::string> all;
  std::string ini;
  // Two keywords past the limit, so that both the first one refused and a later one are covered.
  for (int i = 1; i <= 1001; ++i) {
    char k[16];
    std::snprintf(k, sizeof k, "K%04d", i);
    all.push_back(k);
    ini += std::string(k) + "\r\n";
  }
  std::vector<std::string> loaded(all.begin(), all.begin() + 999);
  ScratchDir dir;
  dir.write("logsift.ini", ini);
  // Has keywords from both sides of the limit: K0001 and K0999 must hit, K1000 and K1001 must not.
  std::string log = filler(4) + "2026-12-23 09:00:00 app: K0001 K0999 K1000 K1001 end\r\n" + filler(3);
  dir.write("app.log", log);
  DatedRun run = runDated(dir, "app.log\r");
  SKIP_IF_DATE_CHANGED(run);
  ModelRun model = modelScan(loaded, log);
  // Index 0 is K0001 and index 998 is K0999, each once in the log. This makes sure that the model
  // itself reaches the last loaded slot before the run is measured against it.
  ASSERT_EQ(model.counts[0] + model.counts[998], 2);
  EXPECT_EQ(run.result.stdoutBytes, modelDialogue(loaded, run.defaultName, "app.log") + modelNames("app.log") +
                                        model.screenBlocks + model.screenSummary);
  EXPECT_EQ(dir.read("app.sum"), model.summary);
}

// Data of spaces only after the last line end: the end test still sees
// data, and the item read finds none.
TEST(KeywordListEndToEnd, TrailingBlanksWithoutLineEndFailAt4040) {
  for (std::string ini : {"ERROR\r\n   ", "ERROR\r\n  \x1a" "WARN\r\n"}) {
    ScratchDir dir;
    dir.write("logsift.ini", ini);
    dir.write("app.log", filler(6));
    RunResult r = runLogsift(dir, "app.log\r");
    // The failure shows in the output, not in the exit code, which stays 0.
    EXPECT_EQ(r.exitCode, 0);
    expectFailureAfter(r.stdoutBytes, "ERROR\r\n", "Input past end of file", 4040);
    // The log exists and its name was typed, so a missing app.out shows that the run stopped
    // before creating its output.
    EXPECT_FALSE(dir.exists("app.out"));
  }
}

}  // namespace
}  // namespace logsift::testing
