// The record writer beneath an output channel: buffered output, the cut
// at the first flush, short and refused writes; its bulk face with the
// failure contract of the scan's faces: a bulk write raises no failure
// itself but hands it back, with what it did before it, and `raise` then
// fails the run as the byte level fails it.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "rig/failure_of.h"
#include "rig/text_io_rig.h"

namespace logsift::testing {
namespace {

// Six rounds of all 256 byte values make 1536 bytes, so each case's data can be a prefix of `all`,
// and no value, 0x1A included, may be changed on its way out. The expected lists are the sizes
// asked of the system: 1300 bytes go out as 512 and 512 while writing, and the last 276 at the
// close. With nothing written, the close makes no write call at all.
TEST(ChannelWrite, BytesReachTheFileUnchangedInBlocksOf512) {
  std::string all;
  for (int round = 0; round < 6; ++round)
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::pair<size_t, std::vector<long>> cases[] = {
      {0, {}}, {1, {1}}, {512, {512}}, {513, {512, 1}}, {1300, {512, 512, 276}},
  };
  for (const auto& [size, writes] : cases) {
    TextIoRig s(RigOptions::onDisk());
    ASSERT_EQ(s.open("out.txt", 2, kModeOutput), 0);
    s.write(2, all.substr(0, size));
    s.channels.close(2);
    EXPECT_EQ(s.dir->read("out.txt"), all.substr(0, size)) << size;
    EXPECT_EQ(s.fs.writesTo("out.txt"), writes) << size;
    EXPECT_EQ(s.channels.find(2), nullptr);
  }
}

// The open leaves the old 2000 bytes alone. Writing 600 fills one block, and its flush cuts the
// file and stores 512, so none of the old letters remain behind them; the other 88 wait in the
// buffer until the close. The single truncation counted at the end shows that later flushes do not
// cut again, which would lose the blocks already stored.
TEST(ChannelWrite, AnExistingFileIsCutAtItsFirstFlush) {
  TextIoRig s(RigOptions::onDisk());
  s.dir->write("out.txt", bytesOf(2000, 'A'));
  ASSERT_EQ(s.open("out.txt", 2, kModeOutput), 0);
  EXPECT_EQ(s.dir->read("out.txt"), bytesOf(2000, 'A'));  // kept at the open
  s.write(2, bytesOf(600));
  EXPECT_EQ(s.dir->read("out.txt"), bytesOf(512));
  s.channels.close(2);
  EXPECT_EQ(s.dir->read("out.txt"), bytesOf(600));
  EXPECT_EQ(s.fs.countOf(FsOp::Truncate), 1);
}

// With no byte written there is no flush during output, so the close itself has to make the cut,
// by either way of closing.
TEST(ChannelWrite, AnExistingFileWithNothingWrittenIsLeftEmpty) {
  for (bool viaCloseAll : {false, true}) {
    TextIoRig s(RigOptions::onDisk());
    s.dir->write("out.txt", "old contents");
    ASSERT_EQ(s.open("out.txt", 2, kModeOutput), 0);
    if (viaCloseAll) {
      s.channels.closeAll();
    } else {
      s.channels.close(2);
    }
    EXPECT_EQ(s.dir->read("out.txt"), "");
  }
}

// The steps build on one another, since the counter carries over between writes. Control bytes
// such as tab and line feed leave it at 3, a carriage return sets it to 0, and 0xFF counts like a
// printable byte. From 2, another 254 letters make 256, which wraps to 0, so the next letter gives
// 1.
TEST(ChannelWrite, TheColumnCounterFollowsTheBytes) {
  TextIoRig s(RigOptions::onDisk());
  ASSERT_EQ(s.open("out.txt", 2, kModeOutput), 0);
  const FileChannel* ch = s.channels.find(2);
  const std::pair<std::string, int> steps[] = {
      {"abc", 3}, {"\t\n\x01", 3}, {"\r", 0}, {"\xFF ", 2}, {std::string(254, 'x'), 0}, {"y", 1},
  };
  for (const auto& [bytes, column] : steps) {
    s.write(2, bytes);
    EXPECT_EQ(ch->column, column);
  }
}

// These failures close the channel by themselves, unlike the refusals in the tests further on. On
// disk, the bytes kept are the whole first block plus whatever the second block got in before
// space ran out: with room for 700, the second write stores 188, and the attempt at the remaining
// 324 finds no space. On a device each write carries a single byte, so a fault on the fifth write
// leaves 4.
TEST(ChannelWrite, AFileThatTakesNoMoreClosesTheChannelAndKeepsWhatWasWritten) {
  struct Case {
    std::string what;
    std::function<void(FaultFileSystem&)> fault;
    bool device;
    int expected;
    size_t kept;
  };
  const Case cases[] = {
      {"a full disk", [](FaultFileSystem& fs) { fs.diskFullAfter(512); }, false, 61, 512},
      {"a disk that takes part of the block", [](FaultFileSystem& fs) { fs.diskFullAfter(700); }, false, 61, 700},
      {"a short write, then no space",
       [](FaultFileSystem& fs) {
         fs.shortWriteNth(2, 100);
         fs.failNth(FsOp::Write, 3, ENOSPC);
       },
       false, 61, 612},
      {"a file-size limit", [](FaultFileSystem& fs) { fs.failNth(FsOp::Write, 2, EFBIG); }, false, 61, 512},
      {"no space reported", [](FaultFileSystem& fs) { fs.failNth(FsOp::Write, 2, ENOSPC); }, false, 61, 512},
      {"over quota", [](FaultFileSystem& fs) { fs.failNth(FsOp::Write, 2, EDQUOT); }, false, 61, 512},
      {"a short write on a device", [](FaultFileSystem& fs) { fs.shortWriteNth(5, 0); }, true, 57, 4},
      {"a device error", [](FaultFileSystem& fs) { fs.failNth(FsOp::Write, 5, EIO); }, true, 57, 4},
  };
  for (const Case& c : cases) {
    TextIoRig s(RigOptions::onDisk());
    c.fault(s.fs);
    if (c.device) s.fs.markCharDevice("out.txt");
    ASSERT_EQ(s.open("out.txt", 2, kModeOutput), 0);
    EXPECT_EQ(failureOf([&] { s.write(2, bytesOf(2000)); }), c.expected) << c.what;
    EXPECT_EQ(s.channels.find(2), nullptr) << c.what;
    // Counted before closeAll, so that an attempt to flush the failed block again would show as an
    // extra write.
    int writes = s.fs.countOf(FsOp::Write);
    s.channels.closeAll();
    EXPECT_EQ(s.fs.countOf(FsOp::Write), writes) << c.what << ": nothing is written again";
    EXPECT_EQ(s.dir->read("out.txt"), bytesOf(c.kept)) << c.what;
  }
}

// A short write is no failure of its own (a signal, a FUSE file system, a
// pipe): the rest is written again, and the failure, if any, is the one
// the next write's error is; the file keeps every byte stored before it.
TEST(ChannelWrite, AfterAShortWriteTheRestIsWrittenAgain) {
  struct Case {
    const char* what;
    std::function<void(FaultFileSystem&)> faults;
    std::optional<int> expected;
    size_t kept;  // after the failure
    bool open;    // the channel after it
  };
  // Of 2000 bytes, three full blocks, 1536 bytes, go out during the write and 464 stay buffered.
  // Cutting the second write to 100 leaves 412 of that block to send; cutting the next to 10
  // leaves 402. When the third write is refused instead, the file stands at 512 + 100 = 612.
  const Case cases[] = {
      {"a short write alone", [](FaultFileSystem& fs) { fs.shortWriteNth(2, 100); }, std::nullopt, 1536, true},
      {"two short writes of one block",
       [](FaultFileSystem& fs) {
         fs.shortWriteNth(2, 100);
         fs.shortWriteNth(3, 10);
       },
       std::nullopt, 1536, true},
      {"a short write, then an I/O error",
       [](FaultFileSystem& fs) {
         fs.shortWriteNth(2, 100);
         fs.failNth(FsOp::Write, 3, EIO);
       },
       75, 612, true},
      {"a short write, then a busy file",
       [](FaultFileSystem& fs) {
         fs.shortWriteNth(2, 100);
         fs.failNth(FsOp::Write, 3, EBUSY);
       },
       70, 612, true},
  };
  for (const Case& c : cases) {
    TextIoRig s(RigOptions::onDisk());
    c.faults(s.fs);
    ASSERT_EQ(s.open("out.txt", 2, kModeOutput), 0);
    EXPECT_EQ(failureOf([&] { s.write(2, bytesOf(2000)); }), c.expected) << c.what;
    EXPECT_EQ(s.dir->read("out.txt"), bytesOf(c.kept)) << c.what;
    EXPECT_EQ(s.channels.find(2) != nullptr, c.open) << c.what;
    s.channels.clearCurrent();
    // The close writes out what the buffer kept: the rest of the refused block.
    s.channels.closeAll();
    // After a refusal the buffer holds just the 412 bytes of the second block not yet stored, so
    // the close brings the file to 1024 and not past it: the bytes after that block were never
    // taken. Writing the whole block again would instead repeat its first 100 bytes.
    EXPECT_EQ(s.dir->read("out.txt"), bytesOf(c.expected ? 1024 : 2000)) << c.what;
  }
}

// Three bytes do not fill a block, so the write call succeeds and the cut, the write and the close
// all happen inside close(2), where the fault is met. The fault strikes once, so the second open
// of the same channel number goes through.
TEST(ChannelWrite, RefusedWritesTruncationsAndClosesFail) {
  struct Case {
    FsOp op;
    int error;
    int expected;
  };
  const Case cases[] = {
      {FsOp::Write, EACCES, 75}, {FsOp::Write, EIO, 75},     {FsOp::Write, EBUSY, 70},
      {FsOp::Truncate, EPERM, 75}, {FsOp::Truncate, EAGAIN, 70}, {FsOp::Close, EIO, 75},
      {FsOp::Close, EBUSY, 70},
  };
  for (const Case& c : cases) {
    TextIoRig s(RigOptions::onDisk());
    ASSERT_EQ(s.open("out.txt", 2, kModeOutput), 0);
    s.fs.failNth(c.op, 1, c.error, "out.txt");
    s.write(2, "abc");
    EXPECT_EQ(failureOf([&] { s.channels.close(2); }), c.expected);
    // The channel is free after its close, whatever failed.
    EXPECT_EQ(s.channels.find(2), nullptr);
    EXPECT_EQ(s.open("out.txt", 2, kModeOutput), 0);
  }
}

// 513 bytes are enough to force the first block out during output. The refusal leaves that block
// in the buffer, and as the fault strikes once, the close can store it; the 513th byte is not
// kept.
TEST(ChannelWrite, ARefusedWriteDuringOutputLeavesTheChannelOpen) {
  TextIoRig s(RigOptions::onDisk());
  ASSERT_EQ(s.open("out.txt", 2, kModeOutput), 0);
  s.fs.failNth(FsOp::Write, 1, EACCES, "out.txt");
  EXPECT_EQ(failureOf([&] { s.write(2, bytesOf(513)); }), 75);
  ASSERT_NE(s.channels.find(2), nullptr);
  s.channels.clearCurrent();
  // The close writes the buffer out.
  s.channels.close(2);
  EXPECT_EQ(s.dir->read("out.txt"), bytesOf(512));
}

// Where the byte level fails, and what the file holds then.
struct Outcome {
  // Empty when no failure was met, in which case the other members mean nothing for the
  // comparison.
  std::optional<int> failure;
  size_t failedAt = 0;  // the index of the byte whose write met it
  std::string file;
  bool open = false;    // the channel still open after the failure
};

// Gives the reference result for the bulk face. The loop stops at the first failure, so failedAt
// stays at the byte whose write raised it, and the file is read before any close, so bytes still
// buffered do not appear in it.
Outcome byteByByte(const std::function<void(FaultFileSystem&)>& faults, const std::string& bytes) {
  TextIoRig s(RigOptions::onDisk());
  faults(s.fs);
  Outcome o;
  if (s.open("out.dat", 2, kModeOutput) != 0) return o;
  s.channels.selectOutput(2);
  for (size_t i = 0; i < bytes.size() && !o.failure; ++i) {
    o.failure = failureOf([&] { s.channels.writeByte(static_cast<uint8_t>(bytes[i])); });
    o.failedAt = i;
  }
  o.file = s.dir->read("out.dat");
  o.open = s.channels.find(2) != nullptr;
  return o;
}

// Makes the same run through writeBulk. The failure comes back as a value, and the file and
// channel state are taken after raise, because raise is what closes the channel when the disk is
// full. A run that meets no failure returns an empty Outcome, which cannot match a reference that
// has one.
Outcome inBulk(const std::function<void(FaultFileSystem&)>& faults, const std::string& bytes) {
  TextIoRig s(RigOptions::onDisk());
  faults(s.fs);
  Outcome o;
  if (s.open("out.dat", 2, kModeOutput) != 0) return o;
  ChannelTable::BulkWrite w;
  std::optional<int> thrown = failureOf([&] { w = s.channels.writeBulk(2, bytesOf(bytes)); });
  EXPECT_EQ(thrown, std::nullopt) << "a bulk write raises nothing itself";
  if (!w.failure.met()) return o;
  EXPECT_NE(s.channels.find(2), nullptr) << "the channel is there for the caller's raise";
  if (s.channels.find(2) == nullptr) return o;
  o.failure = failureOf([&] { s.channels.raise(2, w.failure); });
  o.failedAt = w.failedAt;
  o.file = s.dir->read("out.dat");
  o.open = s.channels.find(2) != nullptr;
  return o;
}

TEST(ChannelBulkWrite, AFailureIsHandedBackAndRaisedAsTheByteLevelRaisesIt) {
  struct Case {
    const char* what;
    std::function<void(FaultFileSystem&)> faults;
    int failure;
  };
  // A times of 0 keeps a fault in force, so the bulk face cannot get past it by making the write
  // again. The 3000 bytes are five full blocks and 440 more. Room for 1536 ends exactly with the
  // third block, so the fourth write stores nothing; room for 2300 lets 252 bytes of the fifth
  // block in after 2048.
  const Case cases[] = {
      {"a full disk", [](FaultFileSystem& fs) { fs.diskFullAfter(0); }, 61},
      {"a disk full within the second block", [](FaultFileSystem& fs) { fs.diskFullAfter(700); }, 61},
      {"a disk full at a block's end", [](FaultFileSystem& fs) { fs.diskFullAfter(1536); }, 61},
      {"a disk full within the first batch's last block", [](FaultFileSystem& fs) { fs.diskFullAfter(2300); }, 61},
      {"writes refused from the second on", [](FaultFileSystem& fs) { fs.add(Fault{FsOp::Write, "", 2, 0, EIO}); }, 75},
      {"a busy file", [](FaultFileSystem& fs) { fs.add(Fault{FsOp::Write, "", 1, 0, EBUSY}); }, 70},
      {"the cut at the first flush refused", [](FaultFileSystem& fs) { fs.failNth(FsOp::Truncate, 1, EACCES); }, 75},
  };
  const std::string bytes = bytesOf(3000);
  for (const Case& c : cases) {
    Outcome want = byteByByte(c.faults, bytes);
    // The reference is checked against a fixed number first, as two faces that were wrong in the
    // same way would otherwise agree.
    ASSERT_EQ(want.failure, c.failure) << c.what << ": the byte level";
    Outcome got = inBulk(c.faults, bytes);
    EXPECT_EQ(got.failure, want.failure) << c.what;
    EXPECT_EQ(got.failedAt, want.failedAt) << c.what;
    EXPECT_EQ(got.file, want.file) << c.what;
    EXPECT_EQ(got.open, want.open) << c.what << ": a short write closes the channel, a refusal does not";
  }
}

// The sizes lie on and around block edges. Files are compared once before the close, where 3000
// bytes should show 2560 with 440 buffered, and again after it. The column must agree too: the
// bulk face has to count as the byte face does, wrapping included, so 3000 letters end at column
// 184.
TEST(ChannelBulkWrite, WithoutAFailureTheFileHoldsWhatTheByteLevelLeaves) {
  for (size_t size : {size_t{0}, size_t{100}, size_t{512}, size_t{513}, size_t{1025}, size_t{3000}}) {
    const std::string bytes = bytesOf(size);
    TextIoRig byByte(RigOptions::onDisk());
    ASSERT_EQ(byByte.open("out.dat", 2, kModeOutput), 0);
    byByte.write(2, bytes);
    TextIoRig bulk(RigOptions::onDisk());
    ASSERT_EQ(bulk.open("out.dat", 2, kModeOutput), 0);
    ChannelTable::BulkWrite w = bulk.channels.writeBulk(2, bytesOf(bytes));
    EXPECT_FALSE(w.failure.met()) << size;
    EXPECT_EQ(bulk.dir->read("out.dat"), byByte.dir->read("out.dat")) << size << ": the blocks written so far";
    EXPECT_EQ(bulk.channels.find(2)->column, byByte.channels.find(2)->column) << size;
    bulk.channels.close(2);
    byByte.channels.close(2);
    EXPECT_EQ(bulk.dir->read("out.dat"), bytes) << size << ": the rest at the close";
    EXPECT_EQ(byByte.dir->read("out.dat"), bytes) << size;
  }
}

}  // namespace
}  // namespace logsift::testing
