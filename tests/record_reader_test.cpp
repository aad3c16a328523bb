// The record reader beneath an input channel: the end of data, the end
// test and the fixed-length read over its byte face; its bulk face with
// the failure contract of the scan's faces: a bulk read raises no failure
// itself but hands it back, with what it delivered before it, and the
// caller raises it as the byte level raises it.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "rig/failure_of.h"
#include "rig/text_io_rig.h"

namespace logsift::testing {
namespace {

// Every byte the channel delivers, one fixed-length read of 1 at a time,
// with the end test before each as the scan does.
std::string drain(TextIoRig& s, int channel) {
  std::string got;
  while (!s.channels.atEnd(channel)) got += s.readFixed(1, channel);
  return got;
}

TEST(ChannelRead, TheDataEndAtTheFirstEndMark) {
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
    ASSERT_EQ(s.open("in.log", 1, kModeInput), 0);
    EXPECT_EQ(drain(s, 1), data) << content.size();
    // The end stays: a further read fails, the end test keeps saying so.
    EXPECT_EQ(failureOf([&] { s.readFixed(1, 1); }), 62);
    EXPECT_TRUE(s.channels.atEnd(1));
  }
}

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
      EXPECT_EQ(c.count, 512u);
      got.push_back(c.result.value);
    }
    EXPECT_EQ(got, delivered) << size;
    // Once the end is met the system is not asked again.
    EXPECT_TRUE(s.channels.atEnd(1));
    EXPECT_EQ(s.fs.countOf(FsOp::Read), static_cast<int>(delivered.size()));
  }
}

TEST(ChannelRead, ReadsThatDeliverLessThanABlockLoseNothing) {
  std::string content = bytesOf(1500) + "\x1A" + "after";
  for (long most : {1L, 7L, 511L}) {
    TextIoRig s(RigOptions::onDisk());
    s.dir->write("in.log", content);
    s.fs.add(Fault{FsOp::Read, "in.log", 1, 0, 0, most});
    ASSERT_EQ(s.open("in.log", 1, kModeInput), 0);
    EXPECT_EQ(drain(s, 1), bytesOf(1500)) << most;
  }
}

TEST(ChannelRead, TheEndTestConsumesNothing) {
  std::string content = bytesOf(1030);
  TextIoRig plain(RigOptions::onDisk());
  plain.dir->write("in.log", content);
  ASSERT_EQ(plain.open("in.log", 1, kModeInput), 0);
  std::string alone = plain.readFixed(200, 1);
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
  EXPECT_EQ(s.readFixed(0, 1), "");
  EXPECT_EQ(s.readFixed(3, 1), "abc");
}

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

TEST(ChannelRead, OnADeviceTheEndMarkIsData) {
  TextIoRig s(RigOptions::onDisk());
  s.dir->write("dev.log", "a\x1A" "b");
  s.fs.markCharDevice("dev.log");
  ASSERT_EQ(s.open("dev.log", 1, kModeInput), 0);
  EXPECT_EQ(drain(s, 1), "a\x1A" "b");
  EXPECT_EQ(s.fs.countOf(FsOp::Read), 4);  // one byte a read
}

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

TEST(ChannelBulkRead, ARefusedReadComesBackWithTheBytesBeforeItAndIsRaisedByTheCaller) {
  TextIoRig s(RigOptions::onDisk());
  s.dir->write("in.log", bytesOf(3000));
  ASSERT_EQ(s.open("in.log", 1, kModeInput), 0);
  // The large read is refused, the first block then read, the next refused.
  s.fs.add(Fault{FsOp::Read, "in.log", 1, 1, EIO});
  s.fs.add(Fault{FsOp::Read, "in.log", 3, 0, EIO});
  std::string got(4096, '\0');
  RecordReader::Delivered r{};
  std::optional<int> thrown =
      failureOf([&] { r = s.channels.reader(1)->readBulk(reinterpret_cast<uint8_t*>(got.data()), 4096); });
  EXPECT_EQ(thrown, std::nullopt) << "a bulk read raises nothing itself";
  EXPECT_EQ(r.count, 512u);
  EXPECT_EQ(got.substr(0, 512), bytesOf(512));
  EXPECT_EQ(r.error, EIO);
  EXPECT_FALSE(r.ended);
  ASSERT_NE(s.channels.find(1), nullptr) << "the channel stays open, as after the byte reader's failure";
  EXPECT_EQ(failureOf([&] { s.channels.raise(1, ChannelTable::BulkFailure{r.error}); }), 75);
}

TEST(ChannelBulkRead, TheDataEndAtTheEndMarkAndTheBufferedBytesFirst) {
  TextIoRig s(RigOptions::onDisk());
  s.dir->write("in.log", bytesOf(700) + "\x1A" + "after");
  ASSERT_EQ(s.open("in.log", 1, kModeInput), 0);
  EXPECT_EQ(s.readFixed(100, 1), bytesOf(100));
  std::string got(4096, '\0');
  auto* dst = reinterpret_cast<uint8_t*>(got.data());
  RecordReader::Delivered buffered = s.channels.reader(1)->readBulk(dst, 4096);
  EXPECT_EQ(buffered.count, 412u) << "what the byte reader's 512-byte read left, alone";
  EXPECT_FALSE(buffered.ended);
  RecordReader::Delivered rest = s.channels.reader(1)->readBulk(dst + 412, 4096 - 412);
  EXPECT_EQ(rest.count, 188u);
  EXPECT_TRUE(rest.ended);
  EXPECT_EQ(rest.error, 0);
  EXPECT_EQ(got.substr(0, 600), bytesOf(700).substr(100));
  EXPECT_TRUE(s.channels.atEnd(1));
}

// A refused read of more than a record is made again record by record on
// the file's grid, whichever face reads and wherever it starts: each meets
// the refusal at the record that holds the byte the file fails at.
TEST(ChannelBulkRead, EveryFaceMeetsARefusalAtTheRecordThatHoldsIt) {
  TextIoRig s(RigOptions::onDisk());
  s.dir->write("in.log", bytesOf(4000));
  s.fs.failReadsFrom(1500, "in.log");
  ASSERT_EQ(s.open("in.log", 1, kModeInput), 0);
  RecordReader& log = *s.channels.reader(1);
  ASSERT_TRUE(log.readsAtOffsets());
  std::string got(4096, '\0');
  auto* dst = reinterpret_cast<uint8_t*>(got.data());
  for (uint64_t offset : {0u, 100u, 1000u}) {
    RecordReader::Delivered at = log.readAt(dst, 3000, offset);
    EXPECT_EQ(at.count, 1024 - offset) << offset;
    EXPECT_EQ(at.error, EIO) << offset;
    EXPECT_EQ(got.substr(0, at.count), bytesOf(4000).substr(offset, at.count)) << offset;
  }
  // In order, after the byte reader's first record.
  EXPECT_EQ(s.readFixed(512, 1), bytesOf(512));
  RecordReader::Delivered bulk = log.readBulk(dst, 3000);
  EXPECT_EQ(bulk.count, 512u);
  EXPECT_EQ(bulk.error, EIO);
  EXPECT_EQ(failureOf([&] { log.failRead(bulk.error); }), 75);
}

}  // namespace
}  // namespace logsift::testing
