// Under a limit of address space or of threads the run ends as a clean run
// does, with the same screen text and files: the fast scan does with fewer
// threads and less memory, down to the statement-by-statement scan.
//
// The limits apply to a binary built without the sanitizers, whose own
// memory an address-space limit would refuse: the one LOGSIFT_PLAIN_BINARY
// names, which the test command builds.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/run_binary.h"

namespace logsift::testing {
namespace {

struct Limit {
  const char* what;
  rlim_t addressSpace;  // RLIM_INFINITY: none
  rlim_t tasks;         // threads and processes of the user
};

struct Limited {
  Limit limit;
  uid_t user;  // as root: the user the run is made as, under a limit of tasks
};

void applyLimit(const void* arg) {
  const Limit& l = static_cast<const Limited*>(arg)->limit;
  if (l.addressSpace != RLIM_INFINITY) {
    rlimit r{l.addressSpace, l.addressSpace};
    ::setrlimit(RLIMIT_AS, &r);
  }
  if (l.tasks != RLIM_INFINITY) {
    rlimit r{l.tasks, l.tasks};
    ::setrlimit(RLIMIT_NPROC, &r);
    const uid_t user = static_cast<const Limited*>(arg)->user;
    if (::geteuid() != 0) return;
    if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(125);
  }
}

std::string limitsLog() {
  std::string log;
  for (int i = 0; log.size() < (3u << 20); ++i) {
    log += "2026-12-23 web01 app[" + std::to_string(i) + "]: request served";
    if (i % 40 == 0) log += " ERROR upstream";
    // A stretch of dense hits, whose blocks fill the block buffers.
    if (i > 20000 && i < 24000) log += " HIT HIT HIT";
    log += " ok\r\n";
  }
  return log;
}

RunResult runWith(const std::string& binary, const ScratchDir& dir, const Limit& limit) {
  ::unlink(dir.file("LOG.out").c_str());
  ::unlink(dir.file("LOG.sum").c_str());
  const Limited limited{limit, userOfItsOwn()};
  return finishLogsift(dir, startBinary(binary, dir, "LOG.DAT\r", &applyLimit, &limited));
}

// From the cleared screen on: the dialogue before it shows today's date.
std::string afterDialogue(const std::string& screen) {
  size_t at = screen.find("Input Log File to be processed:");
  return at == std::string::npos ? "<no scan> " + screen : screen.substr(at);
}

TEST(ScanLimits, ARunUnderALimitEndsAsACleanRun) {
  const char* binary = std::getenv("LOGSIFT_PLAIN_BINARY");
  if (binary == nullptr || ::access(binary, X_OK) != 0)
    GTEST_SKIP() << "LOGSIFT_PLAIN_BINARY names no binary built without the sanitizers (the test command sets it)";
  ScratchDir dir;
  ::chmod(dir.path().c_str(), 0777);  // for the user the limited runs are made as
  const std::string program = copyForAnyUser(dir, binary);
  dir.write("logsift.ini", iniLines({"ERROR", "HIT", "WARN"}));
  dir.write("LOG.DAT", limitsLog());
  const Limit none{"no limit", RLIM_INFINITY, RLIM_INFINITY};
  RunResult clean = runWith(program, dir, none);
  ASSERT_EQ(clean.exitCode, 0);
  std::string cleanExtract = dir.read("LOG.out");
  std::string cleanSummary = dir.read("LOG.sum");
  ASSERT_GT(cleanExtract.size(), 1u << 20);
  const Limit limits[] = {
      {"300 MB of address space", rlim_t{300} << 20, RLIM_INFINITY},
      {"24 MB of address space", rlim_t{24} << 20, RLIM_INFINITY},
      {"no thread besides the run's", RLIM_INFINITY, 1},
      {"two threads besides the run's", RLIM_INFINITY, 3},
  };
  for (const Limit& limit : limits) {
    RunResult got = runWith(program, dir, limit);
    EXPECT_EQ(got.exitCode, 0) << limit.what;
    std::string screen = afterDialogue(got.stdoutBytes);
    EXPECT_TRUE(screen == afterDialogue(clean.stdoutBytes))
        << limit.what << ": the screen differs; it ends\n" << screen.substr(screen.size() > 300 ? screen.size() - 300 : 0);
    EXPECT_TRUE(dir.read("LOG.out") == cleanExtract) << limit.what << ": the extract differs";
    EXPECT_EQ(dir.read("LOG.sum"), cleanSummary) << limit.what;
  }
}

}  // namespace
}  // namespace logsift::testing
