// The system's file system, where the scan meets a stream: a FIFO read by
// the program gets a wider buffer, and says whether a read would wait.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "platform/file_system.h"
#include "platform/pipe_buffer.h"
#include "rig/scratch_dir.h"

namespace logsift::testing {
namespace {

long pipeMaxSize() {
  std::ifstream in("/proc/sys/fs/pipe-max-size");
  long size = 0;
  in >> size;
  return size;
}

TEST(PosixFileSystem, AFifoReadGetsAWiderBufferAndSaysWhenItsBytesAreThere) {
  ScratchDir dir;
  std::string path = dir.file("log.fifo");
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  // Open for reading and writing, the test's end lets the program's open
  // return at once.
  int writer = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  long before = ::fcntl(writer, F_GETPIPE_SZ);
  FileSystem& fs = posixFileSystem();
  IoResult opened = fs.openRead(path);
  ASSERT_EQ(opened.error, 0);
  int fd = static_cast<int>(opened.value);
  long most = pipeMaxSize();
  long want = most > 0 && most < kWidePipeBytes ? most : kWidePipeBytes;
  // As large as the system allows, and never smaller than before.
  EXPECT_GE(::fcntl(fd, F_GETPIPE_SZ), std::max(before, want));

  EXPECT_FALSE(fs.readReady(fd)) << "an empty FIFO with a writer: a read would wait";
  ASSERT_EQ(::write(writer, "x", 1), 1);
  EXPECT_TRUE(fs.readReady(fd)) << "a byte is there";
  char byte = 0;
  EXPECT_EQ(fs.read(fd, &byte, 1).value, 1);
  EXPECT_FALSE(fs.readReady(fd));
  ::close(writer);
  EXPECT_TRUE(fs.readReady(fd)) << "no writer left: the read ends at once";
  EXPECT_EQ(fs.read(fd, &byte, 1).value, 0);
  fs.close(fd);

  dir.write("plain.log", "text");
  IoResult plain = fs.openRead(dir.file("plain.log"));
  ASSERT_EQ(plain.error, 0);
  EXPECT_TRUE(fs.readReady(static_cast<int>(plain.value))) << "a regular file never waits for a writer";
  fs.close(static_cast<int>(plain.value));
}

}  // namespace
}  // namespace logsift::testing
