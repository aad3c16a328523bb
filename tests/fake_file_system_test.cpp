// The fault-injecting file system that the file-layer tests stand on.
#include "support/fake_file_system.h"

#include <gtest/gtest.h>

#include "support/run_binary.h"

namespace logsift::testing {
namespace {

// Writes "xy" to a.out and "z" to b.log, `calls` times, alternating,
// and returns the results for a.out: 'w' written, 's' short, 'e' refused.
std::string writeResults(FakeFileSystem& fs, const ScratchDir& dir, int calls) {
  int a = static_cast<int>(fs.create(dir.file("a.out")).value);
  int b = static_cast<int>(fs.create(dir.file("b.log")).value);
  std::string got;
  // The writes go a.out, b.log, a.out and so on, so a fault without a path counts both files: its
  // second call is b.log's first.
  for (int i = 0; i < calls; ++i) {
    IoResult r = fs.write(a, "xy", 2);
    // The error is looked at first; only a write without one is judged by its count, where 1 of
    // the 2 bytes is short.
    got += r.error != 0 ? 'e' : (r.value < 2 ? 's' : 'w');
    fs.write(b, "z", 1);
  }
  fs.close(a);
  fs.close(b);
  return got;
}

// The number after nth is how many calls the fault takes: nth 2 with 2 gives "weeww", and 0 keeps
// it going, so nth 3 gives "wweee". With error 0 and a last value of 1 the write succeeds short.
TEST(FakeFileSystem, FaultsTakeTheCallsTheyCount) {
  const std::pair<Fault, std::string> cases[] = {
      {{FsOp::Write, "", 2, 1, EIO, -1}, "wwwww"},  // the second call overall is b.log's
      {{FsOp::Write, "a.out", 2, 1, EIO, -1}, "wewww"},
      {{FsOp::Write, "a.out", 2, 2, EIO, -1}, "weeww"},
      {{FsOp::Write, "a.out", 3, 0, EIO, -1}, "wweee"},
      {{FsOp::Write, "a.out", 1, 1, 0, 1}, "swwww"},
      {{FsOp::Write, "b.log", 1, 0, EIO, -1}, "wwwww"},
  };
  for (const auto& [fault, expected] : cases) {
    // A fresh file system for each case starts the call counts again and drops the earlier fault.
    ScratchDir dir;
    FakeFileSystem fs;
    fs.add(fault);
    EXPECT_EQ(writeResults(fs, dir, 5), expected) << fault.pathSuffix << " " << fault.nth;
  }
}

TEST(FakeFileSystem, AFullDiskStoresWhatFitsThenRefuses) {
  ScratchDir dir;
  FakeFileSystem fs;
  // Of the 5 bytes two writes take 4, the third stores only "x" and the fourth is refused. Writes
  // to b.log do not use up this room.
  fs.diskFullAfter(5, "a.out");
  EXPECT_EQ(writeResults(fs, dir, 4), "wwse");
  EXPECT_EQ(dir.read("a.out"), "xyxyx");
  EXPECT_EQ(dir.read("b.log"), "zzzz");
  // The log keeps the sizes asked for, also for the short and the refused write.
  EXPECT_EQ(fs.writesTo("a.out"), (std::vector<long>{2, 2, 2, 2}));
}

TEST(FakeFileSystem, DescriptorsKeepTheirPathsForFaultsAndTheLog) {
  ScratchDir dir;
  dir.write("in.log", "abc");
  FakeFileSystem fs;
  fs.markCharDevice("in.log");
  // Set by path before the file is opened, though close is given only a descriptor.
  fs.failNth(FsOp::Close, 1, EIO, "in.log");
  int fd = static_cast<int>(fs.openRead(dir.file("in.log")).value);
  EXPECT_TRUE(fs.isCharDevice(fd));
  char buffer[8];
  EXPECT_EQ(fs.read(fd, buffer, sizeof buffer).value, 3);
  EXPECT_EQ(fs.close(fd).error, EIO);
  EXPECT_EQ(fs.countOf(FsOp::Read, "in.log"), 1);
  EXPECT_EQ(fs.calls().back().path, dir.file("in.log"));
}

}  // namespace
}  // namespace logsift::testing
