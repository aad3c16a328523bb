// The channel table's bulk paths and their one failure contract: a bulk
// read or write raises no failure itself but hands it back, with what it
// did before it, and `raise` then fails the run as the byte level fails it.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "support/channel_setup.h"

namespace logsift::testing {
namespace {

// Checks the channel table's bulk reads by the counts, bytes and end flag they return, and its
// bulk writes against the byte-at-a-time calls. For a write that fails, byteByByte records where
// the run stops and what the file then holds, inBulk records the same for writeBulk followed by
// raise, and the two Outcomes must agree. Each run gets its own setup, and its faults go in before
// the first read or write, because a fault picks its call by counting. textOf repeats the
// alphabet, so bytes lost or shifted show up in a comparison unless the shift is a multiple of 26.
std::string textOf(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 26));
  return s;
}

TEST(ChannelBulkRead, ARefusedReadComesBackWithTheBytesBeforeItAndIsRaisedByTheCaller) {
  ChannelSetup s;
  s.dir.write("in.log", textOf(3000));
  ASSERT_EQ(s.open("in.log", 1, kModeInput), 0);
  // The large read is refused, the first block then read, the next refused.
  s.fs.add(Fault{FsOp::Read, "in.log", 1, 1, EIO});
  s.fs.add(Fault{FsOp::Read, "in.log", 3, 0, EIO});
  std::string got(4096, '\0');
  ChannelTable::BulkRead r{};
  // Read 1 is refused and got over, read 2 delivers 512 bytes, and read 3 is refused for good. The
  // failure handed back is therefore the one from read 3, and the 512 bytes before it still count.
  std::optional<int> thrown = failureOf([&] { r = s.channels->readBulk(1, reinterpret_cast<uint8_t*>(got.data()), 4096); });
  EXPECT_EQ(thrown, std::nullopt) << "a bulk read raises nothing itself";
  EXPECT_EQ(r.count, 512u);
  EXPECT_EQ(got.substr(0, 512), textOf(512));
  EXPECT_TRUE(r.failure.met());
  EXPECT_EQ(r.failure.error, EIO);
  EXPECT_FALSE(r.ended);
  ASSERT_NE(s.channels->find(1), nullptr) << "the channel stays open, as after the byte reader's failure";
  EXPECT_EQ(failureOf([&] { s.channels->raise(1, r.failure); }), 75);
}

TEST(ChannelBulkRead, TheDataEndAtTheEndMarkAndTheBufferedBytesFirst) {
  ChannelSetup s;
  s.dir.write("in.log", textOf(700) + "\x1A" + "after");
  ASSERT_EQ(s.open("in.log", 1, kModeInput), 0);
  EXPECT_EQ(s.readFixed(100, 1), textOf(100));
  std::string got(4096, '\0');
  auto* dst = reinterpret_cast<uint8_t*>(got.data());
  ChannelTable::BulkRead buffered = s.channels->readBulk(1, dst, 4096);
  EXPECT_EQ(buffered.count, 412u) << "what the byte reader's 512-byte read left, alone";
  EXPECT_FALSE(buffered.ended);
  // The first block held bytes 0 to 511, so 700 - 512 = 188 data bytes are left before the end
  // mark. Placing them at dst + 412 joins both deliveries into 600 bytes that run on from byte
  // 100.
  ChannelTable::BulkRead rest = s.channels->readBulk(1, dst + 412, 4096 - 412);
  EXPECT_EQ(rest.count, 188u);
  EXPECT_TRUE(rest.ended);
  EXPECT_FALSE(rest.failure.met());
  EXPECT_EQ(got.substr(0, 600), textOf(700).substr(100));
  EXPECT_TRUE(s.channels->atEnd(1));
}

// Where the byte level fails, and what the file holds then.
struct Outcome {
  std::optional<int> failure;
  size_t failedAt = 0;  // the index of the byte whose write met it
  std::string file;
  bool open = false;    // the channel still open after the failure
};

// Stops at the first failure. Without one, failedAt merely ends at the last index, so it has a
// meaning only when failure is set.
Outcome byteByByte(const std::function<void(FakeFileSystem&)>& faults, const std::string& bytes) {
  ChannelSetup s;
  faults(s.fs);
  Outcome o;
  if (s.open("out.dat", 2, kModeOutput) != 0) return o;
  s.channels->selectOutput(2);
  for (size_t i = 0; i < bytes.size() && !o.failure; ++i) {
    o.failure = failureOf([&] { s.channels->writeByte(static_cast<uint8_t>(bytes[i])); });
    o.failedAt = i;
  }
  // Read with no close before it, so bytes still waiting in the buffer do not appear.
  o.file = s.dir.read("out.dat");
  o.open = s.channels->find(2) != nullptr;
  return o;
}

// Applies the faults to a fresh setup, so their call counts start over and strike as they did in
// the byte run.
Outcome inBulk(const std::function<void(FakeFileSystem&)>& faults, const std::string& bytes) {
  ChannelSetup s;
  faults(s.fs);
  Outcome o;
  if (s.open("out.dat", 2, kModeOutput) != 0) return o;
  ChannelTable::BulkWrite w;
  std::optional<int> thrown = failureOf([&] { w = s.channels->writeBulk(2, bytesOf(bytes)); });
  EXPECT_EQ(thrown, std::nullopt) << "a bulk write raises nothing itself";
  if (!w.failure.met()) return o;
  EXPECT_NE(s.channels->find(2), nullptr) << "the channel is there for the caller's raise";
  // EXPECT_NE records a mismatch and carries on, and a fatal ASSERT cannot stand in a function
  // that returns a value. This return keeps raise away from a channel that is gone.
  if (s.channels->find(2) == nullptr) return o;
  o.failure = failureOf([&] { s.channels->raise(2, w.failure); });
  o.failedAt = w.failedAt;
  // Taken after raise, since raise may close the channel; the byte run also looks only after its
  // failure was raised.
  o.file = s.dir.read("out.dat");
  o.open = s.channels->find(2) != nullptr;
  return o;
}

TEST(ChannelBulkWrite, AFailureIsHandedBackAndRaisedAsTheByteLevelRaisesIt) {
  struct Case {
    const char* what;
    std::function<void(FakeFileSystem&)> faults;
    int failure;
  };
  // The 3000 bytes make five whole blocks of 512 and 440 over. A limit of 700 falls 188 bytes into
  // the second block, 1536 is exactly three blocks, and 2300 falls 252 bytes into the fifth.
  const Case cases[] = {
      {"a full disk", [](FakeFileSystem& fs) { fs.diskFullAfter(0); }, 61},
      {"a disk full within the second block", [](FakeFileSystem& fs) { fs.diskFullAfter(700); }, 61},
      {"a disk full at a block's end", [](FakeFileSystem& fs) { fs.diskFullAfter(1536); }, 61},
      {"a disk full within the first batch's last block", [](FakeFileSystem& fs) { fs.diskFullAfter(2300); }, 61},
      {"writes refused from the second on", [](FakeFileSystem& fs) { fs.add(Fault{FsOp::Write, "", 2, 0, EIO}); }, 75},
      {"a busy file", [](FakeFileSystem& fs) { fs.add(Fault{FsOp::Write, "", 1, 0, EBUSY}); }, 70},
      {"the cut at the first flush refused", [](FakeFileSystem& fs) { fs.failNth(FsOp::Truncate, 1, EACCES); }, 75},
  };
  const std::string bytes = textOf(3000);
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

TEST(ChannelBulkWrite, WithoutAFailureTheFileHoldsWhatTheByteLevelLeaves) {
  for (size_t size : {size_t{0}, size_t{100}, size_t{512}, size_t{513}, size_t{1025}, size_t{3000}}) {
    const std::string bytes = textOf(size);
    ChannelSetup byByte;
    ASSERT_EQ(byByte.open("out.dat", 2, kModeOutput), 0);
    byByte.write(2, bytes);
    ChannelSetup bulk;
    ASSERT_EQ(bulk.open("out.dat", 2, kModeOutput), 0);
    ChannelTable::BulkWrite w = bulk.channels->writeBulk(2, bytesOf(bytes));
    EXPECT_FALSE(w.failure.met()) << size;
    EXPECT_EQ(bulk.dir.read("out.dat"), byByte.dir.read("out.dat")) << size << ": the blocks written so far";
    EXPECT_EQ(bulk.channels->find(2)->column, byByte.channels->find(2)->column) << size;
    // The file must match both before and after this close: for 3000 bytes, 2560 are on disk
    // before it and the last 440 follow here.
    bulk.channels->close(2);
    byByte.channels->close(2);
    EXPECT_EQ(bulk.dir.read("out.dat"), bytes) << size << ": the rest at the close";
    EXPECT_EQ(byByte.dir.read("out.dat"), bytes) << size;
  }
}

}  // namespace
}  // namespace logsift::testing
