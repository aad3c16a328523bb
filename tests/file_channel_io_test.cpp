// Reading and writing through open channels: the end of data, the end
// test, the fixed-length read, buffered output, flushing and closing; and
// the bulk paths with their one failure contract: a bulk read or write
// raises no failure itself but hands it back, with what it did before it,
// and `raise` then fails the run as the byte level fails it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "rig/channel_list.h"
#include "rig/failure_of.h"
#include "rig/text_io_rig.h"

namespace logsift::testing {
namespace {

// Letters run from `seed` and repeat after 26, so the text holds no 0x1A, and a block lost or read
// twice would show: 512 is not a multiple of 26, so the pattern would jump (512 % 26 = 18). The
// seed 'A' gives text that cannot be mistaken for the default one.
std::string bytesOf(size_t n, char seed = 'a') {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(seed + static_cast<char>(i % 26)));
  return s;
}
// And the bytes of a string, as the bulk paths take them.
using logsift::testing::bytesOf;
using logsift::testing::closeChannels;

// Every byte the channel delivers, one fixed-length read of 1 at a time,
// with the end test before each as the scan does.
std::string drain(TextIoRig& s, int channel) {
  // The loop leaves the end test to decide when to stop. A read that ran past the end would raise
  // 62 out of this function and not shorten the result.
  std::string got;
  while (!s.channels.atEnd(channel)) got += s.readFixed(1, channel);
  return got;
}

// The mark itself is not delivered, nor is what follows it. The last two cases put it on either
// side of a block boundary: after 511 bytes it is the last byte of the first 512-byte block, after
// 512 the first byte of the second.
TEST(ChannelRead, TheDataEndAtTheFirstEndMark) {
  // The literals are split after \x1A because a hex escape takes as many hex digits as follow it:
  // "\x1Adef" would be one escape too large for a char.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"abc\x1A" "def", "abc"},
      {"\x1A" "abc", ""},
      {"line\r\n\x1A", "line\r\n"},
      {bytesOf(511) + "\x1A" + "rest", bytesOf(511)},
      {bytesOf(512) + "\x1A" + "rest", bytesOf(512)},
  };
  for (const auto& [content, data] : cases) {
    TextIoRig s(RigOptions::onDisk());
    s.dir->write("in.log", content);
    // `open` hands its failure back as a number, 0 for none, whereas the channel calls raise
    // theirs and need `failureOf` to catch it.
    ASSERT_EQ(s.open("in.log", 1, kModeInput), 0);
    EXPECT_EQ(drain(s, 1), data) << content.size();
    // The end stays: a further read fails, the end test keeps saying so.
    EXPECT_EQ(failureOf([&] { s.readFixed(1, 1); }), 62);
    EXPECT_TRUE(s.channels.atEnd(1));
  }
}

// NUL, CR, LF and the bytes from 0x80 up must come through both read paths unchanged. The file
// holds the 255 values twice: the first copy is taken by one fixed-length read, the second byte by
// byte.
TEST(ChannelRead, EveryOtherByteIsData) {
  std::string all;
  for (int b = 0; b < 256; ++b)
    if (b != 0x1A) all.push_back(static_cast<char>(b));
  TextIoRig s(RigOptions::onDisk());
  s.dir->write("in.log", all + all);
  ASSERT_EQ(s.open("in.log", 1, kModeInput), 0);
  EXPECT_EQ(s.readFixed(static_cast<int>(all.size()), 1), all);
  EXPECT_EQ(drain(s, 1), all);
}

// A block that comes short is not taken for the end. With 513 bytes the system delivers 512, then
// 1, and is asked a third time; only the 0 ends the data. An empty file costs one read.
TEST(ChannelRead, TheSystemIsReadInBlocksOf512AndTheEndByAReadThatDeliversNothing) {
  const std::pair<size_t, std::vector<long>> cases[] = {
      {0, {0}},
      {1, {1, 0}},
      {511, {511, 0}},
      {512, {512, 0}},
      {513, {512, 1, 0}},
      {1024, {512, 512, 0}},
  };
  for (const auto& [size, delivered] : cases) {
    TextIoRig s(RigOptions::onDisk());
    s.dir->write("in.log", bytesOf(size));
    ASSERT_EQ(s.open("in.log", 1, kModeInput), 0);
    EXPECT_EQ(drain(s, 1), bytesOf(size));
    std::vector<long> got;
    for (const FsCall& c : s.fs.calls()) {
      if (c.op != FsOp::Read) continue;
      // The request stays at 512 even when fewer bytes are left; the channel does not ask for the
      // file's size first.
      EXPECT_EQ(c.count, 512u);
      got.push_back(c.result.value);
    }
    EXPECT_EQ(got, delivered) << size;
    // Once the end is met the system is not asked again.
    EXPECT_TRUE(s.channels.atEnd(1));
    EXPECT_EQ(s.fs.countOf(FsOp::Read), static_cast<int>(delivered.size()));
  }
}

// A short delivery must neither end the data nor leave a gap in the block. With 511 a read, the
// 1506 bytes come as 511, 511 and 484, and the mark lies at index 478 of the third.
TEST(ChannelRead, ReadsThatDeliverLessThanABlockLoseNothing) {
  std::string content = bytesOf(1500) + "\x1A" + "after";
  for (long most : {1L, 7L, 511L}) {
    TextIoRig s(RigOptions::onDisk());
    s.dir->write("in.log", content);
    // From the first read on, with no end to it (the 0 after the 1), no error, and at most `most`
    // bytes a call.
    s.fs.add(Fault{FsOp::Read, "in.log", 1, 0, 0, most});
    ASSERT_EQ(s.open("in.log", 1, kModeInput), 0);
    EXPECT_EQ(drain(s, 1), bytesOf(1500)) << most;
  }
}

// Two rigs read the same 1030 bytes, one without end tests and one with two before each read.
// Equal text shows that the test, even repeated, takes no byte away.
TEST(ChannelRead, TheEndTestConsumesNothing) {
  std::string content = bytesOf(1030);
  TextIoRig plain(RigOptions::onDisk());
  plain.dir->write("in.log", content);
  ASSERT_EQ(plain.open("in.log", 1, kModeInput), 0);
  std::string alone = plain.readFixed(200, 1);
  // Reads exactly to the last byte and stops there, so this rig does not meet the end. That is
  // what makes the read counts below differ by one: 512, 512 and 6 here, and one more read that
  // delivers nothing for the other.
  for (size_t i = 200; i < content.size(); ++i) alone += plain.readFixed(1, 1);

  TextIoRig tested(RigOptions::onDisk());
  tested.dir->write("in.log", content);
  ASSERT_EQ(tested.open("in.log", 1, kModeInput), 0);
  std::string peeked;
  EXPECT_FALSE(tested.channels.atEnd(1));
  EXPECT_FALSE(tested.channels.atEnd(1));
  peeked = tested.readFixed(200, 1);
  for (size_t i = 200; i < content.size(); ++i) {
    EXPECT_FALSE(tested.channels.atEnd(1));
    EXPECT_FALSE(tested.channels.atEnd(1));
    peeked += tested.readFixed(1, 1);
  }
  EXPECT_TRUE(tested.channels.atEnd(1));
  EXPECT_EQ(peeked, alone);
  EXPECT_EQ(peeked, content);
  // The end test reaches the system only when the buffer is used up.
  EXPECT_EQ(tested.fs.countOf(FsOp::Read), plain.fs.countOf(FsOp::Read) + 1);
}

// The end test before the file grows is what fixes the end: reading the two bytes alone does not
// meet it. From then on the channel answers from its own state, and bytes added later are not
// seen.
TEST(ChannelRead, TheEndOnceMetStaysWhenTheFileGrows) {
  TextIoRig s(RigOptions::onDisk());
  s.dir->write("in.log", "ab");
  ASSERT_EQ(s.open("in.log", 1, kModeInput), 0);
  EXPECT_EQ(s.readFixed(2, 1), "ab");
  EXPECT_TRUE(s.channels.atEnd(1));
  s.dir->write("in.log", "abcdef");
  EXPECT_TRUE(s.channels.atEnd(1));
  EXPECT_EQ(failureOf([&] { s.readFixed(1, 1); }), 62);
}

// The 150 bytes are not handed over as a partial result. The string begun for them has to go back
// to the pool on the failure path, or each such failure would cost a temporary and its room.
TEST(ChannelRead, AFixedLengthReadShortOfItsCountFailsAndDropsWhatItRead) {
  TextIoRig s(RigOptions::onDisk());
  s.dir->write("in.log", bytesOf(150));
  ASSERT_EQ(s.open("in.log", 1, kModeInput), 0);
  int tempsBefore = s.pool.tempsInUse();
  int liveBefore = s.pool.liveRoom();
  EXPECT_EQ(failureOf([&] { s.readFixed(200, 1); }), 62);
  EXPECT_EQ(s.pool.tempsInUse(), tempsBefore);
  EXPECT_EQ(s.pool.liveRoom(), liveBefore);
}

// The number depends on what is wrong: 52 for a channel that is not open, numbers such as 0 and
// 256 included; 54 for an end test on an output channel or output to an input channel; 62 for
// reading from an output channel; 5 for a negative count.
TEST(ChannelRead, MisusedChannelsFail) {
  TextIoRig s(RigOptions::onDisk());
  s.dir->write("in.log", "abc");
  ASSERT_EQ(s.open("in.log", 1, kModeInput), 0);
  ASSERT_EQ(s.open("out.txt", 2, kModeOutput), 0);
  ChannelTable& t = s.channels;
  const std::pair<std::function<void()>, int> cases[] = {
      {[&] { t.readFixed(1, 3); }, 52},     {[&] { t.readFixed(1, 2); }, 62},
      {[&] { t.readFixed(-1, 1); }, 5},     {[&] { t.atEnd(3); }, 52},
      {[&] { t.atEnd(0); }, 52},            {[&] { t.atEnd(2); }, 54},
      {[&] { t.selectForItems(0); }, 52},   {[&] { t.selectForItems(256); }, 52},
      {[&] { t.selectForItems(3); }, 52},   {[&] { t.selectForItems(2); }, 62},
      {[&] { t.selectOutput(0); }, 52},     {[&] { t.selectOutput(256); }, 52},
      {[&] { t.selectOutput(3); }, 52},     {[&] { t.selectOutput(1); }, 54},
  };
  for (const auto& [action, expected] : cases) EXPECT_EQ(failureOf(action), expected);
  // The refused calls above ran on this same rig and took nothing from channel 1: a read of no
  // bytes is allowed and empty, and all three bytes are still there.
  EXPECT_EQ(s.readFixed(0, 1), "");
  EXPECT_EQ(s.readFixed(3, 1), "abc");
}

// EIO and EACCES give 75, the passing conditions EBUSY and EAGAIN give 70, and on a device EIO
// gives 57. The open succeeds in each case, since the first read is made only when the end test
// needs a byte.
TEST(ChannelRead, RefusedReadsFail) {
  const std::tuple<int, bool, int> cases[] = {
      {EIO, false, 75}, {EACCES, false, 75}, {EBUSY, false, 70}, {EAGAIN, false, 70}, {EIO, true, 57},
  };
  for (const auto& [error, device, expected] : cases) {
    TextIoRig s(RigOptions::onDisk());
    s.dir->write("in.log", "abc");
    if (device) s.fs.markCharDevice("in.log");
    s.fs.failNth(FsOp::Read, 1, error);
    ASSERT_EQ(s.open("in.log", 1, kModeInput), 0);
    EXPECT_EQ(failureOf([&] { s.channels.atEnd(1); }), expected) << error;
  }
}

// A device is read one byte at a time, and 0x1A passes through as data. Three bytes therefore take
// four reads, the last delivering nothing, which is the only sign of the end here.
TEST(ChannelRead, OnADeviceTheEndMarkIsData) {
  TextIoRig s(RigOptions::onDisk());
  s.dir->write("dev.log", "a\x1A" "b");
  s.fs.markCharDevice("dev.log");
  ASSERT_EQ(s.open("dev.log", 1, kModeInput), 0);
  EXPECT_EQ(drain(s, 1), "a\x1A" "b");
  EXPECT_EQ(s.fs.countOf(FsOp::Read), 4);  // one byte a read
}

// Unlike the fixed-length read, `readByte` reports the end as a value, as often as it is asked,
// and raises nothing. A byte put back is the next one read. With no channel selected the answer is
// `kEndOfData` as well.
TEST(ChannelRead, ByteReaderAndPutBack) {
  TextIoRig s(RigOptions::onDisk());
  s.dir->write("in.log", "xy");
  ASSERT_EQ(s.open("in.log", 1, kModeInput), 0);
  ChannelTable& t = s.channels;
  t.selectForItems(1);
  EXPECT_EQ(t.current(), 1);
  EXPECT_EQ(t.readByte(), 'x');
  t.unreadByte();
  EXPECT_EQ(t.readByte(), 'x');
  EXPECT_EQ(t.readByte(), 'y');
  EXPECT_EQ(t.readByte(), ChannelTable::kEndOfData);
  EXPECT_EQ(t.readByte(), ChannelTable::kEndOfData);
  t.clearCurrent();
  EXPECT_EQ(t.readByte(), ChannelTable::kEndOfData);
}

// A key without a character of its own arrives as two bytes, 0 and its code, so `kLeft` gives \0
// and \x4B. The refused end test must not swallow a key: all six bytes are still read after it.
TEST(ChannelKeyboard, KeysAreTheDataAndTheEndTestIsRefused) {
  TextIoRig s(RigOptions::onDisk());
  ASSERT_EQ(s.open("KYBD:", 1, kModeInput), 0);
  s.keyboard.type("ab\x1A");
  s.keyboard.type(Key{0, keycode::kLeft});
  s.keyboard.type("c");
  EXPECT_EQ(failureOf([&] { s.channels.atEnd(1); }), 5);
  // The length is given because the text holds a NUL, which would otherwise end it after three
  // bytes.
  EXPECT_EQ(s.readFixed(6, 1), std::string("ab\x1A\0\x4B" "c", 6));
  // The keys have run out: the end of the data.
  EXPECT_EQ(failureOf([&] { s.readFixed(1, 1); }), 62);
}

// All 256 values go out, 0x1A among them, with no translation. The write sizes show that the close
// writes only what is left: 1300 bytes go as 512, 512 and 276, while 0 and 512 bytes cause no
// extra empty write.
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

// The old file is longer than the new text and in capitals, so anything left of it would show. Of
// the 600 bytes one block goes out at once and 88 wait for the close, whose flush must not cut the
// file again, or the first 512 would be lost.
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

// With no byte written there is no earlier flush to cut the file, so the close has to do it. Both
// ways of closing are tried, as either could miss this case.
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

// The steps build on each other. Tab, line feed and \x01 leave the column at 3, a carriage return
// sets it to 0, and \xFF counts like a printable byte. The counter wraps at 256: 2 + 254 gives 0,
// and the next byte 1.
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

// Bytes that were accepted cannot be taken back, so the channel is dropped and not retried. `kept`
// follows from the block size: a disk full at 700 takes 512 + 188, a second write cut to 100
// leaves 612. A device gets one byte a write, so a fault in the fifth leaves 4. ENOSPC and EDQUOT
// count as a full disk, 61.
TEST(ChannelWrite, AShortWriteClosesTheChannelAndKeepsWhatWasWritten) {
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
      {"a short write", [](FaultFileSystem& fs) { fs.shortWriteNth(2, 100); }, false, 61, 612},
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
    int writes = s.fs.countOf(FsOp::Write);
    // If the channel were still in the table, this would flush its buffer a second time and put
    // bytes in the file twice.
    s.channels.closeAll();
    EXPECT_EQ(s.fs.countOf(FsOp::Write), writes) << c.what << ": nothing is written again";
    EXPECT_EQ(s.dir->read("out.txt"), bytesOf(c.kept)) << c.what;
  }
}

// Three bytes do not fill a block, so the write, the cut and the system's close all happen inside
// `close`, and that is where each failure comes out.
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
    // The fault covered one call only, so the same number can be opened again at once.
    EXPECT_EQ(s.open("out.txt", 2, kModeOutput), 0);
  }
}

// A refused write stored nothing, so here the channel and its full buffer stay, in contrast to a
// short write. The fault hits the first write only; the close then repeats the block. The file
// ends at 512 bytes, so the 513th, whose output failed, is not among them.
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

// Closing a number that is not open is no failure, even for 256 or -1. The second close of channel
// 1 must not reach the system either: the count of `Close` calls stays at 1.
TEST(ChannelClose, ClosingWhatIsNotOpenDoesNothing) {
  TextIoRig s(RigOptions::onDisk());
  s.dir->write("in.log", "x");
  for (int channel : {0, 1, 7, 255, 256, -1}) EXPECT_EQ(failureOf([&] { s.channels.close(channel); }), std::nullopt);
  EXPECT_EQ(failureOf([&] { s.channels.closeAll(); }), std::nullopt);
  ASSERT_EQ(s.open("in.log", 1, kModeInput), 0);
  s.channels.close(1);
  EXPECT_EQ(failureOf([&] { s.channels.close(1); }), std::nullopt);
  EXPECT_EQ(s.fs.countOf(FsOp::Close), 1);
  // The number is free again.
  EXPECT_EQ(s.open("in.log", 1, kModeInput), 0);
}

// Channel 9 is not open and is passed over without stopping the rest. An empty list means all
// channels, so a caller that works out its list must not pass an empty one to mean none.
TEST(ChannelClose, AListClosesItsChannelsAndAnEmptyListClosesAll) {
  TextIoRig s(RigOptions::onDisk());
  for (int channel : {1, 2, 3, 4}) ASSERT_EQ(s.open("f" + std::to_string(channel), channel, kModeOutput), 0);
  closeChannels(s.channels, {3, 9, 1});
  EXPECT_EQ(s.channels.openChannels(), (std::vector<int>{2, 4}));
  closeChannels(s.channels, {});
  EXPECT_TRUE(s.channels.openChannels().empty());
}

TEST(ChannelClose, NothingIsAddedAtTheClose) {
  TextIoRig s(RigOptions::onDisk());
  ASSERT_EQ(s.open("out.txt", 2, kModeOutput), 0);
  s.write(2, "last\r\n");
  s.channels.closeAll();
  EXPECT_EQ(s.dir->read("out.txt"), "last\r\n");
  EXPECT_TRUE(s.channels.openChannels().empty());
}

// A carriage return goes out as CR LF, a line feed as CR LF too, and a NUL is dropped. Both names
// lead to the same standard output, and device names are taken in either case.
TEST(ChannelDevices, TheScreenTakesBytesByTheConsoleRules) {
  TextIoRig s(RigOptions::onDisk());
  ASSERT_EQ(s.open("SCRN:", 2, kModeOutput), 0);
  ASSERT_EQ(s.open("cons:", 3, kModeOutput), 0);
  // The length 5 keeps the NUL and the byte after it in the string.
  s.write(2, std::string("a\rb\0c", 5));
  s.write(3, "\n!");
  s.channels.closeAll();
  EXPECT_EQ(s.stdoutBytes(), "a\r\nbc\r\n!");
}

TEST(ChannelDevices, PrinterPortsAppendToTheirSpoolFiles) {
  TextIoRig s(RigOptions::onDisk());
  ::setenv("LOGSIFT_SPOOL_DIR", s.dir->path().c_str(), 1);
  // Text already in the spool file has to survive: a printer port appends, where an output file on
  // disk would be cut at its first flush.
  s.dir->write("LPT2.PRN", "before ");
  for (std::string text : {"one\r\n", "two\r\n"}) {
    ASSERT_EQ(s.open("LPT2:", 4, kModeOutput), 0);
    s.write(4, text);
    s.channels.close(4);
  }
  ASSERT_EQ(s.open("lpt1:", 4, kModeOutput), 0);
  s.write(4, "p1");
  s.channels.closeAll();
  EXPECT_EQ(s.dir->read("LPT2.PRN"), "before one\r\ntwo\r\n");
  EXPECT_EQ(s.dir->read("LPT1.PRN"), "p1");
  // A spool that cannot be opened makes the printer unavailable.
  s.fs.failNth(FsOp::OpenAppend, 1, EACCES);
  EXPECT_EQ(s.open("LPT3:", 4, kModeOutput), 68);
  ::unsetenv("LOGSIFT_SPOOL_DIR");
}

// A refused large read is not yet a failure: the channel falls back to a 512-byte block, and only
// the refusal of a block is handed back. The caller has to use the 512 bytes counted before it
// raises, or they are lost.
TEST(ChannelBulkRead, ARefusedReadComesBackWithTheBytesBeforeItAndIsRaisedByTheCaller) {
  TextIoRig s(RigOptions::onDisk());
  s.dir->write("in.log", bytesOf(3000));
  ASSERT_EQ(s.open("in.log", 1, kModeInput), 0);
  // The large read is refused, the first block then read, the next refused.
  s.fs.add(Fault{FsOp::Read, "in.log", 1, 1, EIO});
  s.fs.add(Fault{FsOp::Read, "in.log", 3, 0, EIO});
  std::string got(4096, '\0');
  ChannelTable::BulkRead r{};
  std::optional<int> thrown = failureOf([&] { r = s.channels.readBulk(1, reinterpret_cast<uint8_t*>(got.data()), 4096); });
  EXPECT_EQ(thrown, std::nullopt) << "a bulk read raises nothing itself";
  EXPECT_EQ(r.count, 512u);
  EXPECT_EQ(got.substr(0, 512), bytesOf(512));
  EXPECT_TRUE(r.failure.met());
  EXPECT_EQ(r.failure.error, EIO);
  EXPECT_FALSE(r.ended);
  ASSERT_NE(s.channels.find(1), nullptr) << "the channel stays open, as after the byte reader's failure";
  EXPECT_EQ(failureOf([&] { s.channels.raise(1, r.failure); }), 75);
}

// A bulk read may return less than was asked without being at the end, so a caller has to go on
// until `ended` or a failure. Of the first block 512 - 100 = 412 bytes are left and come alone;
// the second call reads on and finds the mark after 700 - 512 = 188.
TEST(ChannelBulkRead, TheDataEndAtTheEndMarkAndTheBufferedBytesFirst) {
  TextIoRig s(RigOptions::onDisk());
  s.dir->write("in.log", bytesOf(700) + "\x1A" + "after");
  ASSERT_EQ(s.open("in.log", 1, kModeInput), 0);
  EXPECT_EQ(s.readFixed(100, 1), bytesOf(100));
  std::string got(4096, '\0');
  auto* dst = reinterpret_cast<uint8_t*>(got.data());
  ChannelTable::BulkRead buffered = s.channels.readBulk(1, dst, 4096);
  EXPECT_EQ(buffered.count, 412u) << "what the byte reader's 512-byte read left, alone";
  EXPECT_FALSE(buffered.ended);
  ChannelTable::BulkRead rest = s.channels.readBulk(1, dst + 412, 4096 - 412);
  EXPECT_EQ(rest.count, 188u);
  EXPECT_TRUE(rest.ended);
  EXPECT_FALSE(rest.failure.met());
  EXPECT_EQ(got.substr(0, 600), bytesOf(700).substr(100));
  EXPECT_TRUE(s.channels.atEnd(1));
}

// Where the byte level fails, and what the file holds then.
struct Outcome {
  // Empty when no write failed; `failedAt` means something only when this is set.
  std::optional<int> failure;
  size_t failedAt = 0;  // the index of the byte whose write met it
  std::string file;
  bool open = false;    // the channel still open after the failure
};

// The reference for the bulk path: one byte a call, stopping at the first failure, with the index
// of the byte that met it.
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
  // Taken while the rig still stands, so bytes waiting in the buffer of a channel left open are
  // not in it.
  o.file = s.dir->read("out.dat");
  o.open = s.channels.find(2) != nullptr;
  return o;
}

// Builds its own rig and applies the faults afresh, so their call and byte counts start from zero
// as they did in `byteByByte`.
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
  // The raise comes before the file and the channel are looked at, because it is what closes the
  // channel after a short write; looked at earlier, `open` would be true in every case.
  o.failure = failureOf([&] { s.channels.raise(2, w.failure); });
  o.failedAt = w.failedAt;
  o.file = s.dir->read("out.dat");
  o.open = s.channels.find(2) != nullptr;
  return o;
}

// The byte level is first held to a fixed number, then the bulk path is compared with it in
// number, byte index, file and channel state. The 3000 bytes are five full blocks and 440 more:
// 700 falls in the second block, 1536 just after the third, and 2300 in the fifth, which spans
// 2048 to 2559.
TEST(ChannelBulkWrite, AFailureIsHandedBackAndRaisedAsTheByteLevelRaisesIt) {
  struct Case {
    const char* what;
    std::function<void(FaultFileSystem&)> faults;
    int failure;
  };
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
    ASSERT_EQ(want.failure, c.failure) << c.what << ": the byte level";
    Outcome got = inBulk(c.faults, bytes);
    EXPECT_EQ(got.failure, want.failure) << c.what;
    EXPECT_EQ(got.failedAt, want.failedAt) << c.what;
    EXPECT_EQ(got.file, want.file) << c.what;
    EXPECT_EQ(got.open, want.open) << c.what << ": a short write closes the channel, a refusal does not";
  }
}

// Bulk output must also leave the same tail waiting. After 3000 bytes both files hold 2560 and 440
// wait for the close, so the comparison before the closes would catch a bulk path that wrote its
// remainder early.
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
    // The bulk path has to keep the column as well, wrap included: 3000 letters leave it at 3000 %
    // 256 = 184.
    EXPECT_EQ(bulk.channels.find(2)->column, byByte.channels.find(2)->column) << size;
    bulk.channels.close(2);
    byByte.channels.close(2);
    EXPECT_EQ(bulk.dir->read("out.dat"), bytes) << size << ": the rest at the close";
    EXPECT_EQ(byByte.dir->read("out.dat"), bytes) << size;
  }
}

}  // namespace
}  // namespace logsift::testing
