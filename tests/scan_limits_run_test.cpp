// Under a limit of address space or of threads the run ends as a clean run
// does, with the same screen text and files: the fast scan does with fewer
// threads and less memory, down to the run's thread alone with small
// pieces. Every address-space limit at which the program runs at all ends
// as a clean run or as failure 7.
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
#include <vector>

#include "support/proc_status.h"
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

const char* plainBinary() {
  const char* binary = std::getenv("LOGSIFT_PLAIN_BINARY");
  return binary != nullptr && ::access(binary, X_OK) == 0 ? binary : nullptr;
}

constexpr rlim_t kKiB = 1024;
constexpr rlim_t kMiB = kKiB * kKiB;

// The least address-space limit, to 4 KiB, under which the binary starts
// at all (below it the loader cannot map the libraries: exit code 127); 0
// when it starts under 1 MiB.
rlim_t leastLimitToRun(const std::string& binary, const ScratchDir& dir) {
  rlim_t fails = 1 * kMiB;
  rlim_t runs = 256 * kMiB;
  if (runWith(binary, dir, Limit{"", fails, RLIM_INFINITY}).exitCode != 127) return 0;
  while (runs - fails > 4 * kKiB) {
    rlim_t mid = (fails + runs) / 2 / kKiB * kKiB;
    (runWith(binary, dir, Limit{"", mid, RLIM_INFINITY}).exitCode == 127 ? fails : runs) = mid;
  }
  return runs;
}

// What a run under a limit left, beside the clean run's.
void expectCleanOrOutOfMemory(const RunResult& got, const RunResult& clean, const ScratchDir& dir,
                              const std::string& cleanExtract, const std::string& cleanSummary, int& outOfMemory) {
  EXPECT_EQ(got.exitCode, 0);
  std::string extract = dir.read("LOG.out");
  std::string summary = dir.read("LOG.sum");
  size_t at = got.stdoutBytes.find("Out of memory");
  if (at == std::string::npos) {
    EXPECT_TRUE(afterDialogue(got.stdoutBytes) == afterDialogue(clean.stdoutBytes)) << "the screen differs";
    EXPECT_TRUE(extract == cleanExtract) << "the extract differs";
    EXPECT_EQ(summary, cleanSummary);
    return;
  }
  ++outOfMemory;
  // At start-up, or at a statement line, once, as the last text.
  std::string report = got.stdoutBytes.substr(at);
  bool startUp = got.stdoutBytes == "\r\nOut of memory\r\n";
  bool atLine = report.starts_with("Out of memory in line ") && report.find("\r\n") == report.size() - 2;
  EXPECT_TRUE(startUp || atLine) << got.stdoutBytes.substr(got.stdoutBytes.size() > 300 ? got.stdoutBytes.size() - 300 : 0);
  // What came before it is the clean run's, and so is what each file
  // holds, written out whole by the closing.
  std::string before = afterDialogue(got.stdoutBytes.substr(0, at >= 2 ? at - 2 : 0));
  if (!before.starts_with("<no scan>")) {
    EXPECT_TRUE(afterDialogue(clean.stdoutBytes).starts_with(before)) << "the screen before the failure differs";
  }
  EXPECT_TRUE(extract == "<absent>" || cleanExtract.starts_with(extract)) << "the extract is not the clean run's";
  EXPECT_TRUE(summary == "<absent>" || cleanSummary.starts_with(summary)) << "the summary is not the clean run's";
}

// From the least limit at which the binary starts at all (below it the
// loader cannot map the libraries: exit code 127) in steps smaller than
// any room the program or its runtime takes at once, through start-up
// and the shrinking fast scan, then in large steps up to where the scan
// has all the threads and pieces it asks for.
TEST(AddressSpaceLimits, EveryLimitAtWhichTheProgramRunsEndsCleanOrInFailure7) {
  const char* binary = plainBinary();
  if (binary == nullptr)
    GTEST_SKIP() << "LOGSIFT_PLAIN_BINARY names no binary built without the sanitizers (the test command sets it)";
  ScratchDir dir;
  dir.write("logsift.ini", iniLines({"ERROR", "HIT", "WARN"}));
  // Sparse hits, then dense ones.
  std::string log = limitsLog().substr(700 << 10, 400 << 10);
  dir.write("LOG.DAT", log);
  RunResult clean = runWith(binary, dir, Limit{"no limit", RLIM_INFINITY, RLIM_INFINITY});
  ASSERT_EQ(clean.exitCode, 0);
  std::string cleanExtract = dir.read("LOG.out");
  std::string cleanSummary = dir.read("LOG.sum");
  ASSERT_GT(cleanExtract.size(), 100000u);
  rlim_t runs = leastLimitToRun(binary, dir);
  ASSERT_GT(runs, 0u) << "the binary ran under 1 MiB";
  std::vector<rlim_t> limits;
  for (rlim_t l = runs; l < runs + 3 * kMiB; l += 40 * kKiB) limits.push_back(l);
  for (rlim_t l = runs + 3 * kMiB; l <= runs + 40 * kMiB; l += 2 * kMiB) limits.push_back(l);
  int outOfMemory = 0;
  for (rlim_t l : limits) {
    SCOPED_TRACE("ulimit -v " + std::to_string(l / kKiB) + " (the least at which it runs: " + std::to_string(runs / kKiB) + ")");
    RunResult got = runWith(binary, dir, Limit{"", l, RLIM_INFINITY});
    expectCleanOrOutOfMemory(got, clean, dir, cleanExtract, cleanSummary, outOfMemory);
  }
  EXPECT_GT(outOfMemory, 0) << "no limit was too small for the run";
  EXPECT_EQ(dir.read("LOG.out"), cleanExtract) << "the largest limit was too small for a clean run";
}

// Under 10 MB, and under a limit of 1 MiB more than the least at which the
// program starts, the fast scan has the run's thread and small pieces: it
// reads the log in pieces, not in the 512-byte blocks of the
// statement-by-statement scan, and gives the clean run's bytes.
TEST(AddressSpaceLimits, SmallLimitsScanAnEightMegabyteLogInPieces) {
  const char* binary = plainBinary();
  if (binary == nullptr)
    GTEST_SKIP() << "LOGSIFT_PLAIN_BINARY names no binary built without the sanitizers (the test command sets it)";
  ScratchDir dir;
  dir.write("logsift.ini", iniLines({"ERROR", "HIT", "WARN"}));
  std::string log;
  while (log.size() < (8u << 20)) log += limitsLog();
  log.resize(8u << 20);
  dir.write("LOG.DAT", log);
  RunResult clean = runWith(binary, dir, Limit{"no limit", RLIM_INFINITY, RLIM_INFINITY});
  ASSERT_EQ(clean.exitCode, 0);
  std::string cleanExtract = dir.read("LOG.out");
  std::string cleanSummary = dir.read("LOG.sum");
  rlim_t least = leastLimitToRun(binary, dir);
  ASSERT_GT(least, 0u);
  for (rlim_t bytes : {rlim_t{10'000'000}, least + kMiB}) {
    SCOPED_TRACE("ulimit -v " + std::to_string(bytes / kKiB));
    ::unlink(dir.file("LOG.out").c_str());
    ::unlink(dir.file("LOG.sum").c_str());
    const Limit limit{"", bytes, RLIM_INFINITY};
    int pid = startBinary(binary, dir, "LOG.DAT\r", &applyLimit, &limit);
    waitUntilEnded(pid);
    long reads = ioNumber(pid, "syscr:");
    RunResult got = finishLogsift(dir, pid);
    EXPECT_EQ(got.exitCode, 0);
    EXPECT_TRUE(afterDialogue(got.stdoutBytes) == afterDialogue(clean.stdoutBytes)) << "the screen differs";
    EXPECT_TRUE(dir.read("LOG.out") == cleanExtract) << "the extract differs";
    EXPECT_EQ(dir.read("LOG.sum"), cleanSummary);
    // 16,384 reads of 512 bytes would be the statement-by-statement scan's.
    EXPECT_GT(reads, 0);
    EXPECT_LT(reads, 1024) << "the log was not read in pieces";
  }
}

}  // namespace
}  // namespace logsift::testing
