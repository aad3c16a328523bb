// Whole runs in which memory or a thread cannot be had at some moment: the
// system's exception ends the run as failure 7 "Out of memory" at the
// statement line where it arose, reported once, with every file closed as
// at any failure (an extract opened before is cut to what the run wrote,
// never left holding an older run's blocks) and exit code 0.
#include <gtest/gtest.h>

#include <map>
#include <new>
#include <system_error>

#include "support/fake_file_system.h"
#include "support/long_log.h"
#include "support/run_expectations.h"
#include "support/seam_run.h"

namespace logsift::testing {
namespace {

// The file system of the run, through which the exhaustion is made to
// arrive at a chosen call: the `nth` call of `op` on a path ending in
// `suffix` throws instead of being made.
class ExhaustedAt final : public FileSystem {
 public:
  enum class Throw { BadAlloc, NoThread };
  ExhaustedAt(FsOp op, std::string suffix, int nth, Throw what)
      : op_(op), suffix_(std::move(suffix)), nth_(nth), what_(what) {}

  IoResult openRead(const std::string& path) override { return opened(path, FsOp::OpenRead, [&] { return fs.openRead(path); }); }
  IoResult openWrite(const std::string& path) override {
    return opened(path, FsOp::OpenWrite, [&] { return fs.openWrite(path); });
  }
  IoResult create(const std::string& path) override { return opened(path, FsOp::Create, [&] { return fs.create(path); }); }
  IoResult openAppend(const std::string& path) override { return fs.openAppend(path); }
  IoResult read(int fd, void* buffer, size_t count) override {
    // A descriptor that opened never recorded looks up an empty path, which ends in none of the
    // cases' suffixes, so such calls pass uncounted.
    maybeThrow(FsOp::Read, paths_[fd]);
    return fs.read(fd, buffer, count);
  }
  IoResult write(int fd, const void* buffer, size_t count) override {
    maybeThrow(FsOp::Write, paths_[fd]);
    return fs.write(fd, buffer, count);
  }
  IoResult truncateHere(int fd) override { return fs.truncateHere(fd); }
  IoResult close(int fd) override { return fs.close(fd); }
  bool isCharDevice(int fd) override { return fs.isCharDevice(fd); }
  IoResult setRaw(int fd) override { return fs.setRaw(fd); }
  bool isDirectory(const std::string& path) override { return fs.isDirectory(path); }
  IoResult listDirectory(const std::string& path, std::vector<std::string>& names) override {
    return fs.listDirectory(path, names);
  }
  std::string currentDirectory() override { return fs.currentDirectory(); }

  FakeFileSystem fs;  // the real calls, counted

 private:
  // The throw comes before the real call, so a refused open leaves no descriptor and is missing
  // from the calls of fs. A successful open keeps its path under the descriptor because read and
  // write get only the number.
  template <class Open>
  IoResult opened(const std::string& path, FsOp op, Open open) {
    maybeThrow(op, path);
    IoResult r = open();
    if (r.error == 0) paths_[static_cast<int>(r.value)] = path;
    return r;
  }
  void maybeThrow(FsOp op, const std::string& path) {
    // Only a call matching both operation and suffix raises seen_. With Write, "run.out" and nth
    // 2, the first write makes it 1 and passes, the second makes it 2 and throws, and later ones
    // pass again.
    if (op != op_ || !endsWith(path, suffix_) || ++seen_ != nth_) return;
    if (what_ == Throw::BadAlloc) throw std::bad_alloc();
    // The kind of exception std::thread throws when the system cannot start another thread.
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread");
  }
  FsOp op_;
  std::string suffix_;
  int nth_;
  Throw what_;
  int seen_ = 0;
  std::map<int, std::string> paths_;
};

TEST(WholeRunOutOfMemory, ExhaustionAnywhereIsFailure7AtItsLineWithTheFilesClosed) {
  // Old expects the failure before the extract is opened, so its earlier content stays; Prefix
  // expects it afterwards, when only a leading part of the clean extract, possibly empty, may
  // remain.
  enum class Extract { Old, Prefix };
  struct Case {
    const char* what;
    FsOp op;
    const char* suffix;
    int nth;
    ExhaustedAt::Throw throws;
    int line;
    Extract extract;
  };
  const Case cases[] = {
      {"loading the keyword list", FsOp::Read, "logsift.ini", 1, ExhaustedAt::Throw::BadAlloc, 4030, Extract::Old},
      {"opening the log", FsOp::OpenRead, "run.log", 1, ExhaustedAt::Throw::BadAlloc, 100, Extract::Old},
      {"filling the window", FsOp::Read, "run.log", 1, ExhaustedAt::Throw::BadAlloc, 120, Extract::Prefix},
      {"writing a hit block", FsOp::Write, "run.out", 2, ExhaustedAt::Throw::BadAlloc, 2030, Extract::Prefix},
      {"a thread for a hit block", FsOp::Write, "run.out", 2, ExhaustedAt::Throw::NoThread, 2030, Extract::Prefix},
      {"opening the summary", FsOp::OpenWrite, "run.sum", 1, ExhaustedAt::Throw::BadAlloc, 700, Extract::Prefix},
  };
  const std::string log = logWithHits(20000, 5);
  ScanOptions byStatement;
  byStatement.reference = true;
  ScratchDir clean;
  clean.write("logsift.ini", iniLines({"ERR"}));
  clean.write("run.log", log);
  ASSERT_EQ(runThroughSeam(clean, "run.log\r", nullptr, nullptr, byStatement).exitCode, 0);
  const std::string whole = clean.read("run.out");
  // Two 512-byte records make 1024 bytes, so a longer extract has a second full record to write,
  // which the cases with nth 2 depend on.
  ASSERT_GT(whole.size(), 1024u);

  // Both scans are held to the same failure line and to the extract of the clean
  // statement-by-statement run.
  const ScanOptions scans[] = {byStatement, ScanOptions{}};
  for (const Case& c : cases) {
    for (const ScanOptions& scan : scans) {
      SCOPED_TRACE(std::string(c.what) + (scan.reference ? ", statement by statement" : ", fast scan"));
      ScratchDir dir;
      dir.write("logsift.ini", iniLines({"ERR"}));
      dir.write("run.log", log);
      dir.write("run.out", "the blocks of an older run");
      // seen_ and the recorded calls last as long as the object, so each run gets its own.
      ExhaustedAt fs(c.op, c.suffix, c.nth, c.throws);
      RunResult r = runThroughSeam(dir, "run.log\r", &fs, nullptr, scan);
      EXPECT_EQ(r.exitCode, 0);
      const std::string message = failureText("Out of memory", c.line);
      size_t at = r.stdoutBytes.find(message);
      // The length is tested first because sizes are unsigned: with 120 bytes of output, 120 - 300
      // would wrap to a huge offset and substr would throw.
      ASSERT_NE(at, std::string::npos) << r.stdoutBytes.substr(r.stdoutBytes.size() > 300 ? r.stdoutBytes.size() - 300 : 0);
      // The search starts past the first report, so it finds a second one whatever its failure
      // number.
      EXPECT_EQ(r.stdoutBytes.find(" in line ", at + message.size()), std::string::npos) << "reported more than once";
      std::string extract = dir.read("run.out");
      if (c.extract == Extract::Old) {
        EXPECT_EQ(extract, "the blocks of an older run");
      } else {
        EXPECT_TRUE(whole.starts_with(extract)) << "not what the clean run wrote up to the failure";
      }
      // Holds for the summary case too: the throw takes the place of openWrite, and openDiskOutput
      // creates a missing file only after openWrite has reported it missing.
      EXPECT_FALSE(dir.exists("run.sum"));
      // A new output file adds two on each side: openDiskOutput creates and closes it, then opens
      // it for writing, to be closed later. The call that threw never reached fs and counts on
      // neither side.
      int opened = 0;
      for (const FsCall& call : fs.fs.calls())
        if ((call.op == FsOp::OpenRead || call.op == FsOp::OpenWrite || call.op == FsOp::Create) && call.result.error == 0)
          ++opened;
      EXPECT_EQ(fs.fs.countOf(FsOp::Close), opened) << "a descriptor is left open";
    }
  }
}

}  // namespace
}  // namespace logsift::testing
