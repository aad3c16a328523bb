// Whole runs in process, through a file system that fills up: the run ends
// with "Disk full" at the statement line whose output needed the room, and
// the file keeps every byte the system took before.
#include <gtest/gtest.h>

#include <functional>

#include "rig/fault_file_system.h"
#include "rig/whole_run.h"

namespace logsift::testing {
namespace {

struct Outcome {
  RunResult run;
  std::string extract;
  std::string summary;
};

Outcome runWith(const std::string& ini, const std::string& log, const std::function<void(FaultFileSystem&)>& fault,
                const ScanOptions& scan = ScanOptions{}) {
  ScratchDir dir;
  dir.write("logsift.ini", ini);
  dir.write("run.log", log);
  FaultFileSystem fs;
  if (fault) fault(fs);
  Outcome o;
  o.run = runInDirectory(dir, "run.log\r", {.fileSystem = &fs, .scan = scan});
  o.extract = dir.read("run.out");
  o.summary = dir.read("run.sum");
  return o;
}

// A log in which ERROR stands, with a space on each side, eight times.
std::string errorLog() {
  std::string log(150, '.');
  for (int i = 0; i < 8; ++i) log += " ERROR " + std::string(40, '-');
  return log + std::string(100, '.');
}

// Sixty keywords, each hit once, with room before the first test: a summary of 60 lines of 19 bytes.
std::string manyKeywords() {
  std::string ini;
  for (int i = 0; i < 60; ++i) ini += "K" + std::to_string(10 + i) + "\r\n";
  return ini;
}
std::string manyKeywordsLog() {
  std::string log = std::string(100, '.') + " ";
  for (int i = 0; i < 60; ++i) log += "K" + std::to_string(10 + i) + " ";
  // The window completed by the log's last character is never tested.
  return log + std::string(101, '.');
}

TEST(WholeRunDiskFull, DuringTheScanTheRunEndsAtTheHitTest) {
  Outcome full = runWith("ERROR\r\n", errorLog(), nullptr);
  ASSERT_EQ(full.run.stdoutBytes.find("in line"), std::string::npos) << full.run.stdoutBytes;
  ASSERT_GT(full.extract.size(), 1536u);
  ASSERT_NE(full.summary, "<absent>");

  struct Case {
    std::string what;
    std::function<void(FaultFileSystem&)> fault;
    size_t kept;
    bool byStatement = false;
  };
  // The third write is the third block only in the 512-byte writes of the
  // statement-by-statement scan; the fast scan writes larger blocks (and
  // meets a full disk at the same byte).
  const Case cases[] = {
      {"no room after the first block", [](FaultFileSystem& fs) { fs.diskFullAfter(512, "run.out"); }, 512},
      {"room for part of the second block", [](FaultFileSystem& fs) { fs.diskFullAfter(700, "run.out"); }, 700},
      {"a short third write, then no room",
       [](FaultFileSystem& fs) {
         fs.shortWriteNth(3, 10, "run.out");
         fs.add(Fault{FsOp::Write, "run.out", 4, 0, ENOSPC});
       },
       1034, true},
  };
  for (const Case& c : cases) {
    ScanOptions scan;
    scan.reference = c.byStatement;
    Outcome o = runWith("ERROR\r\n", errorLog(), c.fault, scan);
    EXPECT_EQ(o.run.exitCode, 0);
    EXPECT_NE(o.run.stdoutBytes.find("\r\nDisk full in line 2030 of module LOGSIFT  at address "),
              std::string::npos)
        << c.what << ": " << o.run.stdoutBytes.substr(o.run.stdoutBytes.size() > 200 ? o.run.stdoutBytes.size() - 200 : 0);
    EXPECT_EQ(o.extract, full.extract.substr(0, c.kept)) << c.what;
    EXPECT_EQ(o.summary, "<absent>") << c.what;
  }
}

TEST(WholeRunDiskFull, DuringTheSummaryTheRunEndsAtTheSummaryLine) {
  Outcome full = runWith(manyKeywords(), manyKeywordsLog(), nullptr);
  ASSERT_EQ(full.run.stdoutBytes.find("in line"), std::string::npos) << full.run.stdoutBytes;
  ASSERT_EQ(full.summary.size(), 60u * 19u) << full.summary;

  const std::pair<long, size_t> cases[] = {{512, 512}, {0, 0}, {300, 300}};
  for (const auto& c : cases) {
    const long room = c.first;
    const size_t kept = c.second;
    Outcome o = runWith(manyKeywords(), manyKeywordsLog(),
                        [room](FaultFileSystem& fs) { fs.diskFullAfter(room, "run.sum"); });
    EXPECT_NE(o.run.stdoutBytes.find("\r\nDisk full in line 708 of module LOGSIFT  at address "), std::string::npos)
        << room;
    EXPECT_EQ(o.summary, full.summary.substr(0, kept)) << room;
    // The extract is closed complete by the end of the run.
    EXPECT_EQ(o.extract, full.extract) << room;
  }
}

}  // namespace
}  // namespace logsift::testing
