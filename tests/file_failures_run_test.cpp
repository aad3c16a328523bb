// Whole runs in process in which the file system refuses an open, a read or
// a close of one of the run's files: the failure names the statement line,
// and the files keep what the rules promise.
#include <gtest/gtest.h>

#include "rig/fault_file_system.h"
#include "rig/whole_run.h"
#include "support/long_log.h"
#include "support/run_binary.h"

namespace logsift::testing {
namespace {

std::string failureText(const std::string& message, int line) {
  return "\r\n" + message + " in line " + std::to_string(line) + " of module LOGSIFT  at address ";
}

const std::string kLog = std::string(150, '.') + " ERROR " + std::string(150, '.');

// What the extract file holds after the run; it held "old extract" before.
enum class Extract { Old, Empty, Complete };

TEST(WholeRunFileFailures, RefusalsEndTheRunAtTheirLine) {
  struct Case {
    std::string what;
    Fault fault;
    std::string message;
    int line;
    Extract extract;
    bool summaryWritten;
  };
  const Case cases[] = {
      {"a busy input log", {FsOp::OpenRead, "run.log", 1, 1, EBUSY, -1}, "Permission denied", 100, Extract::Old, false},
      {"a read-only extract file", {FsOp::OpenWrite, "run.out", 1, 1, EACCES, -1}, "Path/File access error", 105,
       Extract::Old, false},
      {"a log that cannot be read", {FsOp::Read, "run.log", 1, 1, EIO, -1}, "Path/File access error", 120,
       Extract::Empty, false},
      {"no descriptor left for the summary", {FsOp::Create, "run.sum", 1, 1, EMFILE, -1}, "Too many files", 700,
       Extract::Complete, false},
      {"the extract refused at its close", {FsOp::Close, "run.out", 1, 1, EIO, -1}, "Path/File access error", 710,
       Extract::Complete, true},
  };
  ScratchDir reference;
  reference.write("logsift.ini", "ERROR\r\n");
  reference.write("run.log", kLog);
  RunResult normal = runInDirectory(reference, "run.log\r");
  ASSERT_EQ(normal.stdoutBytes.find(" in line "), std::string::npos) << normal.stdoutBytes;
  const std::string fullExtract = reference.read("run.out");
  const std::string fullSummary = reference.read("run.sum");
  ASSERT_FALSE(fullExtract.empty());

  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("logsift.ini", "ERROR\r\n");
    dir.write("run.log", kLog);
    dir.write("run.out", "old extract");
    FaultFileSystem fs;
    fs.add(c.fault);
    RunResult r = runInDirectory(dir, "run.log\r", {.fileSystem = &fs});
    EXPECT_EQ(r.exitCode, 0);
    size_t at = r.stdoutBytes.find(failureText(c.message, c.line));
    EXPECT_NE(at, std::string::npos) << c.what << "\n" << r.stdoutBytes;
    // Reported once.
    if (at != std::string::npos) {
      EXPECT_EQ(r.stdoutBytes.find(" in line ", at + failureText(c.message, c.line).size()), std::string::npos)
          << c.what;
    }
    const std::string extract = c.extract == Extract::Old     ? "old extract"
                                : c.extract == Extract::Empty ? ""
                                                              : fullExtract;
    EXPECT_EQ(dir.read("run.out"), extract) << c.what;
    EXPECT_EQ(dir.read("run.sum"), c.summaryWritten ? fullSummary : "<absent>") << c.what;
    // Every descriptor the run opened is closed.
    int opened = 0;
    for (const FsCall& call : fs.calls())
      if ((call.op == FsOp::OpenRead || call.op == FsOp::OpenWrite || call.op == FsOp::Create) && call.result.error == 0)
        ++opened;
    EXPECT_EQ(fs.countOf(FsOp::Close), opened) << c.what;
  }
}

TEST(WholeRunFileFailures, ASummaryNameThatIsTheInputLogFailsAfterTheScanWithTheExtractComplete) {
  ScratchDir reference;
  reference.write("logsift.ini", "ERROR\r\n");
  reference.write("day.log", kLog);
  runInDirectory(reference, "day.log\r");

  ScratchDir dir;
  dir.write("logsift.ini", "ERROR\r\n");
  dir.write("day.sum", kLog);
  RunResult r = runInDirectory(dir, "day.SUM\r");
  EXPECT_NE(r.stdoutBytes.find(failureText("File already open", 700)), std::string::npos) << r.stdoutBytes;
  EXPECT_EQ(dir.read("day.out"), reference.read("day.out"));
  EXPECT_EQ(dir.read("day.sum"), kLog);
}

// A file system that refuses every write reaching past one byte, the
// large writes taken short first at the page edge below it as the kernel
// does over FUSE, or refused whole: the rest of a short write is written
// again and large writes are tried again record by record on the file's
// grid, so the extract keeps what 512-byte writes would have left, and the
// screen and the failure (that of the error) are the same as with them.
TEST(WholeRunFileFailures, AWriteRefusedFromSomeByteOnKeepsTheRecordsBeforeIt) {
  const std::string ini = iniLines({kLongLogKeyword});
  const std::string log = longLog(96 << 10);
  ScanOptions recordByRecord;
  recordByRecord.reference = true;
  const ScanOptions large[] = {ScanOptions{}, ScanOptions{false, 4096, 2}, ScanOptions{false, 512, 1}};
  struct Case {
    long failsAt;
    bool shortFirst;  // large writes are taken short at the page edge first
  };
  const Case cases[] = {{50000, false}, {51200, false}, {700, false}, {50000, true}, {51200, true}, {700, true}};
  for (const Case& c : cases) {
    const long failsAt = c.failsAt;
    const bool shortFirst = c.shortFirst;
    Faults faults = [failsAt, shortFirst](FaultFileSystem& fs) {
      if (shortFirst) {
        fs.failWritesFromPastPageEdge(failsAt, ".out");
      } else {
        fs.failWritesFrom(failsAt, ".out");
      }
    };
    RunFiles want = runOnLog(ini, "run.log", log, recordByRecord, faults);
    EXPECT_EQ(want.extract.size(), static_cast<size_t>(failsAt / 512 * 512)) << failsAt;
    EXPECT_NE(want.stdoutBytes.find(failureText("Path/File access error", 2030)), std::string::npos) << failsAt;
    for (const ScanOptions& o : large) {
      SCOPED_TRACE(std::string(shortFirst ? "short at the page edge, " : "") + "fails at " +
                   std::to_string(failsAt) + ", piece " + std::to_string(o.pieceBytes));
      RunFiles got = runOnLog(ini, "run.log", log, o, faults);
      EXPECT_EQ(got.extract.size(), want.extract.size());
      EXPECT_TRUE(got.extract == want.extract) << "the extracts differ";
      EXPECT_TRUE(got.stdoutBytes == want.stdoutBytes) << "the screen texts differ";
      EXPECT_EQ(got.summary, "<absent>");
    }
  }
}

}  // namespace
}  // namespace logsift::testing
