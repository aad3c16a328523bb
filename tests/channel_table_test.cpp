// The channel table: the keyboard and the screen as channels, printer
// ports, and closing one channel, a list or all of them.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "rig/channel_list.h"
#include "rig/failure_of.h"
#include "rig/text_io_rig.h"

namespace logsift::testing {
namespace {

using logsift::testing::closeChannels;

// Byte 0x1A is plain data here and does not end the input. A key without a character arrives as
// two bytes, a zero and its code, so the four keys give 2 + 2 + 1 = 5 bytes after the first, 6 in
// all.
TEST(ChannelKeyboard, KeysAreTheDataAndTheEndTestIsRefused) {
  TextIoRig s(RigOptions::onDisk());
  ASSERT_EQ(s.open("KYBD:", 1, kModeInput), 0);
  s.keyboard.type("ab\x1A");
  s.keyboard.type(Key{0, keycode::kLeft});
  s.keyboard.type("c");
  // The refused end test takes no key: all 6 bytes are still there for the read below.
  EXPECT_EQ(failureOf([&] { s.channels.atEnd(1); }), 5);
  EXPECT_EQ(s.readFixed(6, 1), std::string("ab\x1A\0\x4B" "c", 6));
  // The keys have run out: the end of the data.
  EXPECT_EQ(failureOf([&] { s.readFixed(1, 1); }), 62);
}

// Numbers outside 1 to 255 are ignored as well, although opening on 0 or 256 gives 52.
TEST(ChannelClose, ClosingWhatIsNotOpenDoesNothing) {
  TextIoRig s(RigOptions::onDisk());
  s.dir->write("in.log", "x");
  for (int channel : {0, 1, 7, 255, 256, -1}) EXPECT_EQ(failureOf([&] { s.channels.close(channel); }), std::nullopt);
  EXPECT_EQ(failureOf([&] { s.channels.closeAll(); }), std::nullopt);
  ASSERT_EQ(s.open("in.log", 1, kModeInput), 0);
  s.channels.close(1);
  EXPECT_EQ(failureOf([&] { s.channels.close(1); }), std::nullopt);
  // The second close of channel 1 must not reach the system, where the descriptor may by then
  // belong to another file.
  EXPECT_EQ(s.fs.countOf(FsOp::Close), 1);
  // The number is free again.
  EXPECT_EQ(s.open("in.log", 1, kModeInput), 0);
}

TEST(ChannelClose, AListClosesItsChannelsAndAnEmptyListClosesAll) {
  TextIoRig s(RigOptions::onDisk());
  for (int channel : {1, 2, 3, 4}) ASSERT_EQ(s.open("f" + std::to_string(channel), channel, kModeOutput), 0);
  // Channel 9 was never opened; it is passed over and does not stop the list, so 1 after it is
  // still closed.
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

TEST(ChannelDevices, TheScreenTakesBytesByTheConsoleRules) {
  TextIoRig s(RigOptions::onDisk());
  ASSERT_EQ(s.open("SCRN:", 2, kModeOutput), 0);
  ASSERT_EQ(s.open("cons:", 3, kModeOutput), 0);
  // The length 5 keeps the zero byte in the string. The screen drops it and shows the lone CR as
  // CR LF.
  s.write(2, std::string("a\rb\0c", 5));
  s.write(3, "\n!");
  s.channels.closeAll();
  EXPECT_EQ(s.stdoutBytes(), "a\r\nbc\r\n!");
}

TEST(ChannelDevices, PrinterPortsAppendToTheirSpoolFiles) {
  TextIoRig s(RigOptions::onDisk());
  ::setenv("LOGSIFT_SPOOL_DIR", s.dir->path().c_str(), 1);
  s.dir->write("LPT2.PRN", "before ");
  // Each round opens and closes the port anew, so the second text would replace the first if the
  // spool were cut at the open.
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
  // EACCES gives 68 for a printer, where a disk file gives 75.
  EXPECT_EQ(s.open("LPT3:", 4, kModeOutput), 68);
  ::unsetenv("LOGSIFT_SPOOL_DIR");
}

}  // namespace
}  // namespace logsift::testing
