// The real binary writing its extract to a real file system that refuses
// every write from some byte on (a FUSE file system, where one can be
// mounted): the kernel takes the large writes short at a page edge, then
// fails the next with EIO. The extract keeps every 512-byte record before
// the refused byte, as 512-byte writes would, and the failure is the I/O
// error's, at the hit test.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/long_log.h"
#include "support/refusing_mount.h"
#include "support/run_binary.h"

namespace logsift::testing {
namespace {

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const std::string& path) {
  std::ostringstream s;
  s << std::ifstream(path, std::ios::binary).rdbuf();
  return s.str();
}

void enterMount(const void* directory) {
  if (::chdir(static_cast<const char*>(directory)) != 0) ::_exit(126);
}

TEST(RefusedWritesOnFuse, AWriteTakenShortThenRefusedKeepsEveryRecordBeforeTheRefusedByte) {
  const std::string ini = iniLines({kLongLogKeyword});
  const std::string log = longLog(size_t{1} << 20);
  ScratchDir clean;
  clean.write("logsift.ini", ini);
  clean.write("run.log", log);
  ASSERT_EQ(runLogsift(clean, "run.log\r").exitCode, 0);
  const std::string extract = clean.read("run.out");

  for (long refuseFrom : {200000L, 300100L}) {
    ASSERT_GT(extract.size(), static_cast<size_t>(refuseFrom));
    ScratchDir dir;
    ::mkdir(dir.file("mnt").c_str(), 0755);
    RefusingMount mount(dir.file("mnt"), refuseFrom);
    if (!mount.mounted()) GTEST_SKIP() << "FUSE cannot be mounted here";
    writeFile(mount.path() + "/logsift.ini", ini);
    writeFile(mount.path() + "/run.log", log);
    Launch launch;
    launch.inChild = enterMount;
    launch.context = mount.path().c_str();
    RunResult r = finishLogsift(dir, startLogsift(dir, "run.log\r", launch));
    EXPECT_EQ(r.exitCode, 0) << refuseFrom;
    EXPECT_NE(r.stdoutBytes.find("\r\nPath/File access error in line 2030 of module LOGSIFT  at address "),
              std::string::npos)
        << refuseFrom << ": " << r.stdoutBytes.substr(r.stdoutBytes.size() > 200 ? r.stdoutBytes.size() - 200 : 0);
    std::string got = readFile(mount.path() + "/run.out");
    EXPECT_EQ(got.size(), static_cast<size_t>(refuseFrom / 512 * 512)) << refuseFrom;
    EXPECT_TRUE(got == extract.substr(0, got.size())) << refuseFrom << ": the extract is not the clean run's";
  }
}

}  // namespace
}  // namespace logsift::testing
