#include "runctl/printer_echo.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "rig/fault_file_system.h"
#include "rig/scratch_dir.h"

namespace logsift {
namespace {

using testing::FaultFileSystem;
using testing::Fault;
using testing::FsOp;
using testing::ScratchDir;

void echo(PrinterEcho& e, const std::string& bytes) {
  for (char c : bytes) e.put(static_cast<uint8_t>(c));
}

// The spool after "one\r\n" and "two", after "\r\nthree\r\n" as well,
// and how often it was opened.
struct Case {
  const char* what;
  Fault fault;
  std::string firstLine;
  std::string spool;
  int opens;
};

TEST(PrinterEcho, LinesReachTheSpoolAndARefusalLosesOnlyTheEcho) {
  const Case cases[] = {
      {"no fault", {FsOp::Write, "LPT1.PRN", 99, 1, EIO}, "one\r\n", "one\r\ntwo\r\nthree\r\n", 1},
      // A request cut the open or the write short: the bytes wait for the next line end.
      {"an interrupted open", {FsOp::OpenAppend, "LPT1.PRN", 1, 1, EINTR}, "<absent>", "one\r\ntwo\r\nthree\r\n", 2},
      {"an interrupted write", {FsOp::Write, "LPT1.PRN", 1, 1, EINTR}, "", "one\r\ntwo\r\nthree\r\n", 1},
      {"a refused open", {FsOp::OpenAppend, "LPT1.PRN", 1, 1, EACCES}, "<absent>", "<absent>", 1},
      {"a refused write", {FsOp::Write, "LPT1.PRN", 2, 1, EIO}, "one\r\n", "one\r\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    FaultFileSystem fs;
    fs.add(c.fault);
    {
      PrinterEcho e(fs, dir.file("LPT1.PRN"));
      echo(e, "one\r\n");
      echo(e, "two");
      EXPECT_EQ(dir.read("LPT1.PRN"), c.firstLine) << "a line reached the spool before its end, or its end did not";
      echo(e, "\r\nthree\r\n");
    }
    EXPECT_EQ(dir.read("LPT1.PRN"), c.spool);
    EXPECT_EQ(fs.countOf(FsOp::OpenAppend), c.opens);
  }
}

// What is left of a line when the run ends reaches the spool too.
TEST(PrinterEcho, TheLastBytesReachTheSpoolAtTheEnd) {
  ScratchDir dir;
  FaultFileSystem fs;
  {
    PrinterEcho e(fs, dir.file("LPT1.PRN"));
    echo(e, "*Break*");
    EXPECT_EQ(dir.read("LPT1.PRN"), "<absent>");
  }
  EXPECT_EQ(dir.read("LPT1.PRN"), "*Break*");
}

}  // namespace
}  // namespace logsift
