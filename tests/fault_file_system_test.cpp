// The fault-injecting file system that the file-layer tests and the
// whole runs stand on, over the disk and over memory.
#include "rig/fault_file_system.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <system_error>

#include "rig/memory_file_system.h"
#include "rig/scratch_dir.h"

namespace logsift::testing {
namespace {

// Writes "xy" to a.out and "z" to b.log, `calls` times, alternating,
// and returns the results for a.out: 'w' written, 's' short, 'e' refused.
std::string writeResults(FaultFileSystem& fs, const ScratchDir& dir, int calls) {
  int a = static_cast<int>(fs.create(dir.file("a.out")).value);
  int b = static_cast<int>(fs.create(dir.file("b.log")).value);
  std::string got;
  for (int i = 0; i < calls; ++i) {
    IoResult r = fs.write(a, "xy", 2);
    got += r.error != 0 ? 'e' : (r.value < 2 ? 's' : 'w');
    fs.write(b, "z", 1);
  }
  fs.close(a);
  fs.close(b);
  return got;
}

TEST(FaultFileSystem, FaultsTakeTheCallsTheyCount) {
  const std::pair<Fault, std::string> cases[] = {
      {{FsOp::Write, "", 2, 1, EIO, -1}, "wwwww"},  // the second call overall is b.log's
      {{FsOp::Write, "a.out", 2, 1, EIO, -1}, "wewww"},
      {{FsOp::Write, "a.out", 2, 2, EIO, -1}, "weeww"},
      {{FsOp::Write, "a.out", 3, 0, EIO, -1}, "wweee"},
      {{FsOp::Write, "a.out", 1, 1, 0, 1}, "swwww"},
      {{FsOp::Write, "b.log", 1, 0, EIO, -1}, "wwwww"},
  };
  for (const auto& [fault, expected] : cases) {
    ScratchDir dir;
    FaultFileSystem fs;
    fs.add(fault);
    EXPECT_EQ(writeResults(fs, dir, 5), expected) << fault.pathSuffix << " " << fault.nth;
  }
}

// A full disk stores what fits, then refuses; a fault from a byte on
// stores nothing of a write that reaches past it.
TEST(FaultFileSystem, AFullDiskOrAFaultFromAByteStopsTheWritesWhereTheyReach) {
  struct Case {
    std::function<void(FaultFileSystem&)> fault;
    std::string results;
    std::string stored;
  };
  const Case cases[] = {
      {[](FaultFileSystem& fs) { fs.diskFullAfter(5, "a.out"); }, "wwse", "xyxyx"},
      {[](FaultFileSystem& fs) { fs.failWritesFrom(5, "a.out"); }, "wwee", "xyxy"},
      {[](FaultFileSystem& fs) { fs.failWritesFrom(8, "a.out"); }, "wwww", "xyxyxyxy"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    FaultFileSystem fs;
    c.fault(fs);
    EXPECT_EQ(writeResults(fs, dir, 4), c.results);
    EXPECT_EQ(dir.read("a.out"), c.stored);
    EXPECT_EQ(dir.read("b.log"), "zzzz");
    EXPECT_EQ(fs.writesTo("a.out"), (std::vector<long>{2, 2, 2, 2}));
  }
}

TEST(FaultFileSystem, DescriptorsKeepTheirPathsForFaultsAndTheLog) {
  ScratchDir dir;
  dir.write("in.log", "abc");
  FaultFileSystem fs;
  fs.markCharDevice("in.log");
  fs.failNth(FsOp::Close, 1, EIO, "in.log");
  int fd = static_cast<int>(fs.openRead(dir.file("in.log")).value);
  EXPECT_TRUE(fs.isCharDevice(fd));
  char buffer[8];
  EXPECT_EQ(fs.read(fd, buffer, sizeof buffer).value, 3);
  EXPECT_EQ(fs.close(fd).error, EIO);
  EXPECT_EQ(fs.countOf(FsOp::Read, "in.log"), 1);
  EXPECT_EQ(fs.calls().back().path, dir.file("in.log"));
}

// Reads of ten bytes, then a read at an offset, of a 40-byte file in
// memory: the bytes each delivered, or 'e' for a refusal.
std::string readResults(FaultFileSystem& fs, MemoryFileSystem& memory) {
  memory.put("/run/in.log", std::string(40, 'x'));
  int fd = static_cast<int>(fs.openRead("/run/in.log").value);
  std::string got;
  char buffer[16];
  for (int i = 0; i < 3; ++i) {
    IoResult r = fs.read(fd, buffer, 10);
    got += r.error != 0 ? "e " : std::to_string(r.value) + " ";
  }
  IoResult r = fs.readAt(fd, buffer, 10, 30);
  got += r.error != 0 ? "e" : std::to_string(r.value);
  fs.close(fd);
  return got;
}

TEST(FaultFileSystem, ReadsFailFromAByteOnOrComeShort) {
  const std::pair<std::function<void(FaultFileSystem&)>, std::string> cases[] = {
      {[](FaultFileSystem&) {}, "10 10 10 10"},
      {[](FaultFileSystem& fs) { fs.failReadsFrom(20, "in.log"); }, "10 10 e e"},
      {[](FaultFileSystem& fs) { fs.failReadsFrom(25, "in.log"); }, "10 10 e e"},
      {[](FaultFileSystem& fs) { fs.failReadsFrom(40, "in.log"); }, "10 10 10 10"},
      {[](FaultFileSystem& fs) { fs.failReadsFrom(0, "other.log"); }, "10 10 10 10"},
      {[](FaultFileSystem& fs) { fs.limitReads(4, "in.log"); }, "4 4 4 4"},
  };
  for (const auto& [fault, expected] : cases) {
    MemoryFileSystem memory;
    FaultFileSystem fs(memory);
    fault(fs);
    EXPECT_EQ(readResults(fs, memory), expected);
  }
}

TEST(FaultFileSystem, AFaultThatRaisesThrowsInsteadOfMakingTheCall) {
  MemoryFileSystem memory;
  memory.put("/run/in.log", "abc");
  FaultFileSystem fs(memory);
  fs.add(Fault{.op = FsOp::OpenRead, .pathSuffix = "in.log", .nth = 2, .raise = Fault::Raise::OutOfMemory});
  fs.add(Fault{.op = FsOp::Read, .pathSuffix = "in.log", .raise = Fault::Raise::NoThread});
  int fd = static_cast<int>(fs.openRead("/run/in.log").value);
  EXPECT_THROW(fs.openRead("/run/in.log"), std::bad_alloc);
  char buffer[4];
  EXPECT_THROW(fs.read(fd, buffer, sizeof buffer), std::system_error);
  EXPECT_EQ(fs.read(fd, buffer, sizeof buffer).value, 3);
  EXPECT_EQ(fs.countOf(FsOp::OpenRead), 1) << "a call that raised was not made";
  EXPECT_EQ(fs.countOf(FsOp::Read), 1);
}

}  // namespace
}  // namespace logsift::testing
