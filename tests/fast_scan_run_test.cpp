// The real binary, which always scans the fast way, against the
// statement-by-statement scan run in process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "rig/whole_run.h"
#include "support/run_binary.h"

namespace logsift::testing {
namespace {

// Many hit blocks in pieces of every kind: CR LF, tabs, bytes over 0x7F,
// lower case, keywords with spaces and at the very end.
std::string mixedLog(size_t length) {
  std::string log;
  for (int i = 0; log.size() < length; ++i) {
    log += "line " + std::to_string(i) + " Disk full\tcheck \xe9t\xe9 ";
    if (i % 7 == 0) log += "SPACE  OUT ";
    log += i % 3 == 0 ? "disk\r\n" : "ok\r\n";
  }
  log.resize(length);
  return log + " DISK";
}

// The log as a plain file, read at offsets by the search threads, and as
// a FIFO written as fast as the program reads it, read on the run's thread
// and searched by the others.
TEST(FastScanEndToEnd, BinaryMatchesReference) {
  std::string ini = iniLines({"DISK", "\"SPACE  OUT\"", "disk"});
  // Past the first piece of the binary's scan (512 KiB): one edge between
  // pieces shows what more would show, at the reference's cost per byte.
  std::string log = mixedLog((1 << 19) + 5000);
  ScanOptions reference;
  reference.reference = true;
  RunFiles want = runOnLog(ini, "LOG.DAT", log, reference);

  for (bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "a FIFO" : "a plain file");
    ScratchDir dir;
    dir.write("logsift.ini", ini);
    std::thread writer;
    if (fifo) {
      ASSERT_EQ(::mkfifo(dir.file("LOG.DAT").c_str(), 0644), 0);
      // Its open waits for the program's, at line 100.
      writer = std::thread([&] {
        int fd = ::open(dir.file("LOG.DAT").c_str(), O_WRONLY);
        for (size_t done = 0; fd >= 0 && done < log.size();) {
          ssize_t n = ::write(fd, log.data() + done, log.size() - done);
          if (n <= 0) break;
          done += static_cast<size_t>(n);
        }
        if (fd >= 0) ::close(fd);
      });
    } else {
      dir.write("LOG.DAT", log);
    }
    RunResult got = runLogsift(dir, "LOG.DAT\r");
    if (writer.joinable()) writer.join();
    EXPECT_EQ(got.exitCode, 0);
    // The dialogue shows today's date; from the cleared screen on the runs agree.
    const std::string from = "Input Log File to be processed:";
    size_t a = want.stdoutBytes.find(from);
    size_t b = got.stdoutBytes.find(from);
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    EXPECT_TRUE(want.stdoutBytes.substr(a) == got.stdoutBytes.substr(b)) << "standard output differs";
    EXPECT_TRUE(want.extract == dir.read("LOG.out")) << "extract file differs";
    EXPECT_EQ(want.summary, dir.read("LOG.sum"));
  }
}

}  // namespace
}  // namespace logsift::testing
