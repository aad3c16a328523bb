// Whole runs in process in which memory or a thread cannot be had at a
// moment: the system's exception ends the run as failure 7 "Out of memory"
// at the statement line where it arose, reported once, with every file
// closed as at any failure (an extract opened before is cut to what the run
// wrote, never left holding an older run's blocks) and exit code 0.
#include <gtest/gtest.h>


#include "rig/fault_file_system.h"
#include "rig/whole_run.h"
#include "support/long_log.h"
#include "support/run_expectations.h"

namespace logsift::testing {
namespace {

TEST(WholeRunOutOfMemory, ExhaustionAnywhereIsFailure7AtItsLineWithTheFilesClosed) {
  enum class Extract { Old, Prefix };
  struct Case {
    const char* what;
    FsOp op;
    const char* suffix;
    int nth;
    Fault::Raise raises;
    int line;
    Extract extract;
  };
  const Case cases[] = {
      {"loading the keyword list", FsOp::Read, "logsift.ini", 1, Fault::Raise::OutOfMemory, 4030, Extract::Old},
      {"opening the log", FsOp::OpenRead, "run.log", 1, Fault::Raise::OutOfMemory, 100, Extract::Old},
      {"filling the window", FsOp::Read, "run.log", 1, Fault::Raise::OutOfMemory, 120, Extract::Prefix},
      {"writing a hit block", FsOp::Write, "run.out", 2, Fault::Raise::OutOfMemory, 2030, Extract::Prefix},
      {"a thread for a hit block", FsOp::Write, "run.out", 2, Fault::Raise::NoThread, 2030, Extract::Prefix},
      {"opening the summary", FsOp::OpenWrite, "run.sum", 1, Fault::Raise::OutOfMemory, 700, Extract::Prefix},
  };
  const std::string log = logWithHits(20000, 5);
  ScanOptions byStatement;
  byStatement.reference = true;
  ScratchDir clean;
  clean.write("logsift.ini", iniLines({"ERR"}));
  clean.write("run.log", log);
  ASSERT_EQ(runInDirectory(clean, "run.log\r", {.fileSystem = nullptr, .scan = byStatement}).exitCode, 0);
  const std::string whole = clean.read("run.out");
  ASSERT_GT(whole.size(), 1024u);

  const ScanOptions scans[] = {byStatement, ScanOptions{}};
  for (const Case& c : cases) {
    for (const ScanOptions& scan : scans) {
      SCOPED_TRACE(std::string(c.what) + (scan.reference ? ", statement by statement" : ", fast scan"));
      ScratchDir dir;
      dir.write("logsift.ini", iniLines({"ERR"}));
      dir.write("run.log", log);
      dir.write("run.out", "the blocks of an older run");
      // The exhaustion arrives at the chosen call instead of the call.
      FaultFileSystem fs;
      fs.add(Fault{.op = c.op, .pathSuffix = c.suffix, .nth = c.nth, .raise = c.raises});
      RunResult r = runInDirectory(dir, "run.log\r", {.fileSystem = &fs, .scan = scan});
      EXPECT_EQ(r.exitCode, 0);
      const std::string message = failureText("Out of memory", c.line);
      size_t at = r.stdoutBytes.find(message);
      ASSERT_NE(at, std::string::npos) << r.stdoutBytes.substr(r.stdoutBytes.size() > 300 ? r.stdoutBytes.size() - 300 : 0);
      EXPECT_EQ(r.stdoutBytes.find(" in line ", at + message.size()), std::string::npos) << "reported more than once";
      std::string extract = dir.read("run.out");
      if (c.extract == Extract::Old) {
        EXPECT_EQ(extract, "the blocks of an older run");
      } else {
        EXPECT_TRUE(whole.starts_with(extract)) << "not what the clean run wrote up to the failure";
      }
      EXPECT_FALSE(dir.exists("run.sum"));
      int opened = 0;
      for (const FsCall& call : fs.calls())
        if ((call.op == FsOp::OpenRead || call.op == FsOp::OpenWrite || call.op == FsOp::Create) && call.result.error == 0)
          ++opened;
      EXPECT_EQ(fs.countOf(FsOp::Close), opened) << "a descriptor is left open";
    }
  }
}

// A search thread that reads a piece and cannot have the memory leaves the
// piece to the run's thread, which reads it again in its turn: once is no
// failure at all; every time, and any other exception, is the run's failure
// at line 270, after the blocks of the pieces before it.
TEST(WholeRunOutOfMemory, ASearchThreadsReadIsMadeAgainOrFailsTheRunInItsTurn) {
  struct Case {
    const char* what;
    Fault::Raise raises;
    int times;
    bool clean;
  };
  const Case cases[] = {
      {"no memory once", Fault::Raise::OutOfMemory, 1, true},
      {"no memory ever", Fault::Raise::OutOfMemory, 0, false},
      {"no thread once", Fault::Raise::NoThread, 1, false},
  };
  const std::string log = logWithHits(200000, 5);
  ScanOptions pieces;
  pieces.pieceBytes = 8192;
  pieces.threads = 3;
  ScratchDir clean;
  clean.write("logsift.ini", iniLines({"ERR"}));
  clean.write("run.log", log);
  RunResult whole = runInDirectory(clean, "run.log\r", {.fileSystem = nullptr, .scan = pieces});
  ASSERT_EQ(whole.exitCode, 0);
  const std::string wholeExtract = clean.read("run.out");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.write("logsift.ini", iniLines({"ERR"}));
    dir.write("run.log", log);
    FaultFileSystem fs;
    // Past the first piece and its margin, which the run's thread reads.
    fs.add(Fault{.op = FsOp::Read, .pathSuffix = "run.log", .times = c.times, .fromByte = 100000, .raise = c.raises});
    RunResult r = runInDirectory(dir, "run.log\r", {.fileSystem = &fs, .scan = pieces});
    EXPECT_EQ(r.exitCode, 0);
    if (c.clean) {
      EXPECT_TRUE(r.stdoutBytes == whole.stdoutBytes) << "the screen differs from the clean run's";
      EXPECT_TRUE(dir.read("run.out") == wholeExtract);
      EXPECT_EQ(dir.read("run.sum"), clean.read("run.sum"));
      continue;
    }
    const std::string message = failureText("Out of memory", 270);
    size_t at = r.stdoutBytes.find(message);
    ASSERT_NE(at, std::string::npos) << r.stdoutBytes.substr(r.stdoutBytes.size() > 300 ? r.stdoutBytes.size() - 300 : 0);
    EXPECT_EQ(r.stdoutBytes.find(" in line ", at + message.size()), std::string::npos) << "reported more than once";
    std::string extract = dir.read("run.out");
    EXPECT_TRUE(wholeExtract.starts_with(extract)) << "not what the clean run wrote up to the failure";
    // Every block of the pieces before the one whose reading reached the byte.
    long before = 0;
    for (size_t i = log.find(" ERR "); i < 100000 - 8192 - 512 - 200; i = log.find(" ERR ", i + 1)) ++before;
    EXPECT_GE(wholeBlocks(extract, kLongLogKeyword), before);
    EXPECT_FALSE(dir.exists("run.sum"));
  }
}

}  // namespace
}  // namespace logsift::testing
