// Opening names on channels: the order of the checks and every refusal.
#include <gtest/gtest.h>

#include <filesystem>

#include "rig/failure_of.h"
#include "rig/text_io_rig.h"

namespace logsift::testing {
namespace {

// One attempt to open a name: the mode, an optional fault put in the way, and the number the open
// must return, 0 meaning success.
struct OpenCase {
  std::string what;
  std::string name;
  int mode;
  std::optional<Fault> fault;
  int expected;
};

// Injects an errno at one file system call, so cases such as ENFILE or EROFS need neither an
// exhausted system nor a read-only disk.
Fault refuse(FsOp op, int error) { return Fault{op, "", 1, 1, error, -1}; }

// Files present in every case: a.log (data), ro.out, and the directory sub.
void prepare(TextIoRig& s) {
  s.dir->write("a.log", "data");
  s.dir->write("ro.out", "old");
  std::filesystem::create_directory(s.dir->file("sub"));
}

// The number depends on the call that failed as well as on the errno: ELOOP gives 53 when opening
// for input but 67 for output. A missing last part of an input name gives 53, a missing directory
// on the way 76.
TEST(ChannelOpen, RefusalsMapToTheirNumbers) {
  const OpenCase cases[] = {
      {"input present", "a.log", kModeInput, std::nullopt, 0},
      {"input missing file", "none.log", kModeInput, std::nullopt, 53},
      {"input missing directory", "nodir\\a.log", kModeInput, std::nullopt, 76},
      {"input through a plain file", "a.log\\x.log", kModeInput, std::nullopt, 76},
      {"input a directory", "sub", kModeInput, std::nullopt, 75},
      {"input the root", "\\", kModeInput, std::nullopt, 75},
      {"input denied", "a.log", kModeInput, refuse(FsOp::OpenRead, EACCES), 75},
      {"input not permitted", "a.log", kModeInput, refuse(FsOp::OpenRead, EPERM), 75},
      {"input busy", "a.log", kModeInput, refuse(FsOp::OpenRead, EBUSY), 70},
      {"input text busy", "a.log", kModeInput, refuse(FsOp::OpenRead, ETXTBSY), 70},
      {"input locked", "a.log", kModeInput, refuse(FsOp::OpenRead, EAGAIN), 70},
      {"input too many open", "a.log", kModeInput, refuse(FsOp::OpenRead, EMFILE), 67},
      {"input too many in the system", "a.log", kModeInput, refuse(FsOp::OpenRead, ENFILE), 67},
      {"input any other refusal", "a.log", kModeInput, refuse(FsOp::OpenRead, ELOOP), 53},
      {"output new file", "new.out", kModeOutput, std::nullopt, 0},
      {"output existing file", "ro.out", kModeOutput, std::nullopt, 0},
      {"output a directory", "sub", kModeOutput, std::nullopt, 75},
      {"output missing directory", "nodir\\x.out", kModeOutput, std::nullopt, 76},
      {"output read-only file", "ro.out", kModeOutput, refuse(FsOp::OpenWrite, EACCES), 75},
      {"output read-only file system", "ro.out", kModeOutput, refuse(FsOp::OpenWrite, EROFS), 75},
      {"output not permitted", "ro.out", kModeOutput, refuse(FsOp::OpenWrite, EPERM), 75},
      {"output busy", "ro.out", kModeOutput, refuse(FsOp::OpenWrite, EBUSY), 70},
      {"output locked", "ro.out", kModeOutput, refuse(FsOp::OpenWrite, EAGAIN), 70},
      {"output too many open", "ro.out", kModeOutput, refuse(FsOp::OpenWrite, EMFILE), 67},
      {"output any other refusal", "ro.out", kModeOutput, refuse(FsOp::OpenWrite, ELOOP), 67},
      {"creation denied", "new.out", kModeOutput, refuse(FsOp::Create, EACCES), 75},
      {"creation on a read-only file system", "new.out", kModeOutput, refuse(FsOp::Create, EROFS), 75},
      {"creation without room", "new.out", kModeOutput, refuse(FsOp::Create, ENOSPC), 67},
      {"creation with too many open", "new.out", kModeOutput, refuse(FsOp::Create, EMFILE), 67},
      {"creation after the directory went", "new.out", kModeOutput, refuse(FsOp::Create, ENOENT), 76},
      {"a character device that refuses raw transfer", "a.log", kModeInput,
       Fault{FsOp::SetRaw, "", 1, 1, EIO, -1}, 57},
  };
  for (const OpenCase& c : cases) {
    // A new rig for each case keeps the faults and call counts of one case out of the next.
    TextIoRig s(RigOptions::onDisk());
    prepare(s);
    // The device case is picked by the start of its description, so rewording that text would
    // leave a.log a plain file and change what the case tests.
    if (c.what.starts_with("a character device")) s.fs.markCharDevice("a.log");
    if (c.fault) s.fs.add(*c.fault);
    EXPECT_EQ(s.open(c.name, 1, c.mode), c.expected) << c.what;
    // A channel record must exist exactly when the open returned 0; a refused open leaves the
    // number free.
    EXPECT_EQ(s.channels.find(1) != nullptr, c.expected == 0) << c.what;
    if (c.expected != 0) {
      // A refused open leaves no descriptor behind.
      int opens = s.fs.countOf(FsOp::OpenRead) + s.fs.countOf(FsOp::OpenWrite) + s.fs.countOf(FsOp::Create);
      // Failed opens gave no descriptor, so they are taken off before comparing with the closes.
      // One open refused with EACCES needs 0 closes; one that succeeded before SetRaw failed needs
      // 1.
      int failedOpens = 0;
      for (const FsCall& call : s.fs.calls())
        if ((call.op == FsOp::OpenRead || call.op == FsOp::OpenWrite || call.op == FsOp::Create) &&
            call.result.error != 0)
          ++failedOpens;
      EXPECT_EQ(s.fs.countOf(FsOp::Close), opens - failedOpens) << c.what;
    }
  }
}

// Most cases are wrong in two ways at once, and the number returned tells which check came first.
// "*.log" on channel 0 gives 64, not 52, so the name is checked before the channel; "PIPE:" on
// channel 0 gives 52, not 68, so the channel is checked before the device.
TEST(ChannelOpen, ChecksComeInTheirOrder) {
  struct Step {
    std::string what;
    std::string name;
    int channel;
    int mode;
    int expected;
  };
  const Step cases[] = {
      {"empty name before the channel number", "", 0, kModeInput, 52},
      {"bad name before the channel number", "*.log", 0, kModeInput, 64},
      {"channel 0", "a.log", 0, kModeInput, 52},
      {"channel 256", "a.log", 256, kModeInput, 52},
      {"channel 255", "a.log", 255, kModeInput, 0},
      {"the channel number before the device", "PIPE:", 0, kModeInput, 52},
      {"a busy channel before the device", "PIPE:", 2, kModeInput, 55},
      {"a busy channel before the device mode", "SCRN:", 2, kModeInput, 55},
      {"another drive before the channel number", "D:a.log", 0, kModeInput, 68},
      {"a busy channel before the file", "none.log", 2, kModeInput, 55},
      {"output to a path open for input", "A.LOG", 3, kModeOutput, 55},
      {"output to a path open, another spelling", "sub\\..\\a.log", 3, kModeOutput, 55},
      {"input of a path open for input", "a.log", 3, kModeInput, 0},
  };
  for (const Step& c : cases) {
    TextIoRig s(RigOptions::onDisk());
    prepare(s);
    // Every step starts with a.log open for input on channel 2: that makes 2 the busy channel and
    // a.log the path an output open must refuse. Channels 3 and 255 stay free.
    ASSERT_EQ(s.open("a.log", 2, kModeInput), 0);
    EXPECT_EQ(s.open(c.name, c.channel, c.mode), c.expected) << c.what;
  }
}

// The check for a path in use applies to output opens: they need the path free on every channel,
// while an input open may share it.
TEST(ChannelOpen, AnOutputPathOpenOnAnotherChannelIsRefusedWhateverItsMode) {
  TextIoRig s(RigOptions::onDisk());
  ASSERT_EQ(s.open("x.out", 2, kModeOutput), 0);
  // Case is ignored in the comparison, so X.OUT counts as the open x.out.
  EXPECT_EQ(s.open("X.OUT", 3, kModeOutput), 55);
  // Input of a file open for output is allowed.
  EXPECT_EQ(s.open("x.out", 1, kModeInput), 0);
  s.channels.close(2);
  EXPECT_EQ(s.open("x.out", 3, kModeOutput), 55);  // still open for input on 1
  s.channels.close(1);
  // With both holders closed the path is free, and the refusals above have not taken up channel 3.
  EXPECT_EQ(s.open("x.out", 3, kModeOutput), 0);
}

// A known device opened in the wrong mode gives 54. PIPE: gives 68 in both modes, as the device is
// unavailable whatever the mode.
TEST(ChannelOpen, DevicesAllowTheirModeOnly) {
  const std::tuple<std::string, int, int> cases[] = {
      {"KYBD:", kModeInput, 0},  {"KYBD:", kModeOutput, 54}, {"SCRN:", kModeOutput, 0},
      {"SCRN:", kModeInput, 54}, {"cons:", kModeOutput, 0},  {"CONS:", kModeInput, 54},
      {"LPT1:", kModeOutput, 0}, {"lpt2:", kModeInput, 54},  {"LPT3:", kModeInput, 54},
      {"PIPE:", kModeInput, 68}, {"PIPE:", kModeOutput, 68}, {"COM1:", kModeInput, 68},
      {"COM2:9600", kModeOutput, 68},
  };
  for (const auto& [name, mode, expected] : cases) {
    // The spool directory has to be set before the open, because LPT1: for output opens its spool
    // file there.
    TextIoRig s(RigOptions::onDisk());
    ::setenv("LOGSIFT_SPOOL_DIR", s.dir->path().c_str(), 1);
    EXPECT_EQ(s.open(name, 1, mode), expected) << name << " mode " << mode;
    if (expected == 0) {
      const FileChannel* ch = s.channels.find(1);
      ASSERT_NE(ch, nullptr);
      EXPECT_NE(ch->device, Device::Disk);
      EXPECT_TRUE(ch->onDevice());
      // Devices have a record length of 1, where a disk file gets 512.
      EXPECT_EQ(ch->recordBytes(), 1);
    }
    ::unsetenv("LOGSIFT_SPOOL_DIR");
  }
}

// The name goes through the disk path, so device stays Disk, and it is the opened file that makes
// onDevice() true. Code that must tell files from devices has to ask onDevice().
TEST(ChannelOpen, ADiskNameOfACharacterDeviceIsMarkedAsDevice) {
  TextIoRig s(RigOptions::onDisk());
  ASSERT_EQ(s.open("\\DEV\\NULL", 1, kModeOutput), 0);
  const FileChannel* out = s.channels.find(1);
  EXPECT_EQ(out->device, Device::Disk);
  EXPECT_TRUE(out->onDevice());
  // No cut is pending on a character device, while an ordinary output file starts with one
  // pending.
  EXPECT_FALSE(out->writer()->cutPending());
  EXPECT_EQ(out->recordBytes(), 1);
  EXPECT_EQ(out->hostPath, "/dev/null");
  s.write(1, "gone");
  ASSERT_EQ(s.open("\\dev\\null", 2, kModeInput), 0);
  // The end test works here, unlike on KYBD:, where it fails with 5.
  EXPECT_TRUE(s.channels.atEnd(2));
}

TEST(ChannelOpen, AFreshRecordIsSetUpForItsMode) {
  TextIoRig s(RigOptions::onDisk());
  s.dir->write("a.log", "data");
  ASSERT_EQ(s.open("a.log", 1, kModeInput), 0);
  ASSERT_EQ(s.open("b.out", 2, kModeOutput), 0);
  for (int channel : {1, 2}) {
    const FileChannel* ch = s.channels.find(channel);
    EXPECT_EQ(ch->mode, channel == 1 ? kModeInput : kModeOutput);
    EXPECT_EQ(ch->device, Device::Disk);
    EXPECT_EQ(ch->width, 255);
    EXPECT_EQ(ch->recordBytes(), 512);
    EXPECT_EQ(ch->column, 0);
    if (channel == 1) {
      EXPECT_EQ(ch->reader()->buffered(), 0u);
      EXPECT_EQ(ch->reader()->position(), 0u);
      EXPECT_FALSE(ch->reader()->ended());
    } else {
      EXPECT_EQ(ch->writer()->waiting(), 0u);
      EXPECT_TRUE(ch->writer()->cutPending());
    }
  }
  // The path is kept in capitals, directory included, while hostPath keeps the case the host uses,
  // as in /dev/null.
  EXPECT_EQ(s.channels.find(1)->path, upperAscii(s.dir->path()) + "/A.LOG");
  // Opening a channel does not make it the current one.
  EXPECT_EQ(s.channels.current(), 0);
}

TEST(ChannelOpen, ANameInAnyCaseOpensTheSameFile) {
  TextIoRig s(RigOptions::onDisk());
  s.dir->write("LOG.DAT", "upper");
  ASSERT_EQ(s.open("log.dat", 1, kModeInput), 0);
  EXPECT_EQ(s.readFixed(5, 1), "upper");
  // The directory nosuch does not exist, so ".." must be resolved in the text of the name; the
  // host would refuse to walk through it.
  ASSERT_EQ(s.open("nosuch\\..\\Log.Dat", 2, kModeInput), 0);
  EXPECT_EQ(s.readFixed(5, 2), "upper");
}

// A name without a dot is cut after 8 characters and the rest becomes the extension: MYLOGFILE
// turns into MYLOGFIL.E, mylogfile2 into mylogfil.e2. With an extension already given, a stem of 9
// characters is refused with 64.
TEST(ChannelOpen, ACreatedFileTakesTheNameAsTypedAfterTheCut) {
  TextIoRig s(RigOptions::onDisk());
  ASSERT_EQ(s.open("MYLOGFILE", 1, kModeOutput), 0);
  ASSERT_EQ(s.open("mylogfile2", 2, kModeOutput), 0);
  s.channels.closeAll();
  EXPECT_TRUE(s.dir->exists("MYLOGFIL.E"));
  EXPECT_TRUE(s.dir->exists("mylogfil.e2"));
  EXPECT_EQ(s.open("MYLOGFILE.DAT", 1, kModeOutput), 64);
  // The 8-and-3 form reaches the file again, in any case.
  s.dir->write("MYLOGFIL.E", "kept");
  ASSERT_EQ(s.open("mylogfile", 1, kModeInput), 0);
  EXPECT_EQ(s.readFixed(4, 1), "kept");
}

TEST(ChannelOpen, AnUnknownWorkingDirectoryMakesTheDriveUnavailable) {
  TextIoRig s(RigOptions::onDisk());
  // An empty string stands for a current directory that cannot be told; a relative name then has
  // nothing to start from.
  s.fs.setCurrentDirectory(std::string());
  EXPECT_EQ(s.open("a.log", 1, kModeInput), 68);
  // An absolute name needs no current directory.
  EXPECT_EQ(s.open("C:\\dev\\null", 1, kModeInput), 0);
}

}  // namespace
}  // namespace logsift::testing

namespace logsift::testing {
namespace {

TEST(ChannelOpen, NoRoomForTheRecordFailsAfterTheSystemsOpenAndLeavesNoDescriptor) {
  TextIoRig s(RigOptions::onDisk());
  s.dir->write("a.log", "x");
  // Strings take every byte of the pool.
  for (int size : {4000, 200, 20, 2, 1}) {
    // Each size is allocated until the pool refuses it, then the next smaller one. Ending with
    // single bytes leaves no gap a channel record could fit in.
    for (;;) {
      OwnerId v = s.pool.addVariable();
      if (failureOf([&] { s.pool.allocate(v, size); })) break;
    }
  }
  EXPECT_EQ(s.open("a.log", 1, kModeInput), 7);
  EXPECT_EQ(s.channels.find(1), nullptr);
  // The file was opened before the record was found not to fit, so that one descriptor must be
  // closed again.
  EXPECT_EQ(s.fs.countOf(FsOp::OpenRead), 1);
  EXPECT_EQ(s.fs.countOf(FsOp::Close), 1);
  // A keyboard channel needs a record from the pool too, though it opens no file.
  EXPECT_EQ(s.open("KYBD:", 1, kModeInput), 7);
}

}  // namespace
}  // namespace logsift::testing
