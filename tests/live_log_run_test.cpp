// Logs that arrive over time, and a standard output that nobody reads, on
// the real binary.
//
// When N characters of a FIFO have arrived and the program waits for more,
// the screen and the extract's whole 512-byte records hold exactly the
// blocks the statement-by-statement scan has written by then: it has
// tested every window that ends before the N-th character, and waits in
// the end test for the next. That is what it has written when its read
// fails there, so the expectation is the reference scan of the whole log
// with a read that fails after N characters. A SIGTERM then ends the run
// as a break with those blocks in the extract, whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "rig/whole_run.h"
#include "support/patience.h"
#include "support/run_binary.h"

namespace logsift::testing {
namespace {

using Steady = std::chrono::steady_clock;

const std::string kIni = iniLines({"HIT", "EDGE"});

// Lines without keywords, with " EDGE " placed so that its match position
// (the space before it, 0-based) is `edge`.
std::string liveLog(size_t length, size_t edge) {
  std::string log;
  for (int i = 0; log.size() < length; ++i) {
    log += "2026-12-23 app[" + std::to_string(i) + "]: served";
    if (i % 9 == 0) log += " HIT";
    log += " ok\r\n";
  }
  log.resize(length);
  log.replace(edge, 6, " EDGE ");
  return log;
}

// What the reference scan shows and writes when its read fails after
// `arrived` characters (a multiple of 512, where its block reads end).
struct Expected {
  std::string screenBlocks;  // from the names on the cleared screen to the last block
  std::string extract;
};

std::string fromNames(const std::string& screen) {
  size_t at = screen.find("Input Log File to be processed:");
  return at == std::string::npos ? "" : screen.substr(at);
}

Expected referenceUpTo(const std::string& log, size_t arrived) {
  ScanOptions reference;
  reference.reference = true;
  RunFiles r = runOnLog(kIni, "LOG.DAT", log, reference,
                        [&](FaultFileSystem& fs) { fs.failReadsFrom(static_cast<long>(arrived), "/LOG.DAT"); });
  std::string screen = fromNames(r.stdoutBytes);
  size_t failure = screen.find("\r\nPath/File access error in line 270");
  EXPECT_NE(failure, std::string::npos) << "the reference did not stop at " << arrived;
  return Expected{screen.substr(0, failure), r.extract};
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void writeAll(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    ASSERT_GT(n, 0) << "the program stopped reading";
    done += static_cast<size_t>(n);
  }
}

// The exit code, or -1 when the program does not end in time (it is then killed).
int waitForExit(int pid) {
  int status = 0;
  for (auto start = Steady::now(); Steady::now() - start < kPatience;) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

struct Feed {
  const char* what;
  std::vector<size_t> arrivals;  // the log's length after each part, multiples of 512
  long edgeFromEnd;              // where EDGE's match position stands, before the last arrival
};

TEST(LiveLog, AFifoFedInPartShowsTheWholeWindowsAndABreakKeepsThem) {
  const Feed feeds[] = {
      // The window the last arrived character completes is tested only
      // once the next one has come; the one before it already is.
      {"a window ending just before the last character arrived", {40960}, 102},
      {"the window the last arrived character completes", {40960}, 101},
      {"in three parts", {4096, 16384, 40960}, 102},
  };
  for (const Feed& feed : feeds) {
    SCOPED_TRACE(feed.what);
    size_t arrived = feed.arrivals.back();
    std::string log = liveLog(arrived + 30000, arrived - static_cast<size_t>(feed.edgeFromEnd));
    Expected want = referenceUpTo(log, arrived);
    bool edgeTested = feed.edgeFromEnd > 101;
    EXPECT_EQ(contains(want.extract, "< EDGE >"), edgeTested);

    ScratchDir dir;
    dir.write("logsift.ini", kIni);
    ASSERT_EQ(::mkfifo(dir.file("LOG.DAT").c_str(), 0644), 0);
    int pid = startLogsift(dir, "LOG.DAT\r");
    // The program opens the FIFO for reading at line 100.
    int fifo = -1;
    for (auto start = Steady::now(); fifo < 0 && Steady::now() - start < kPatience;) {
      fifo = ::open(dir.file("LOG.DAT").c_str(), O_WRONLY | O_NONBLOCK);
      if (fifo < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_GE(fifo, 0) << "the program did not open the log";
    ::fcntl(fifo, F_SETFL, 0);
    size_t sent = 0;
    for (size_t part : feed.arrivals) {
      writeAll(fifo, log.substr(sent, part - sent));
      sent = part;
      Expected now = part == arrived ? want : referenceUpTo(log, part);
      // The event: the screen shows the blocks of every whole window, and
      // the extract holds their whole records (the rest waits in the
      // channel's buffer, as it does for the statement-by-statement scan).
      size_t records = now.extract.size() / 512 * 512;
      bool shown = false;
      std::string screen;
      std::string extract;
      for (auto start = Steady::now(); !shown && Steady::now() - start < kPatience;) {
        screen = fromNames(dir.read(".stdout"));
        extract = dir.exists("LOG.out") ? dir.read("LOG.out") : "";
        shown = screen.size() >= now.screenBlocks.size() && extract.size() >= records;
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      ASSERT_TRUE(shown) << "after " << part << " characters the screen has " << screen.size() << " of "
                         << now.screenBlocks.size() << " bytes, the extract " << extract.size() << " of " << records;
      EXPECT_TRUE(screen == now.screenBlocks) << "after " << part << " characters";
      EXPECT_TRUE(extract == now.extract.substr(0, records)) << "after " << part << " characters";
    }
    ::kill(pid, SIGTERM);
    int code = waitForExit(pid);
    ::close(fifo);
    RunResult r = finishLogsift(dir, pid);
    EXPECT_EQ(code, 0);
    std::string screen = fromNames(r.stdoutBytes);
    EXPECT_TRUE(screen == want.screenBlocks + "*Break*") << "the screen ends\n" << screen.substr(screen.size() - 200);
    EXPECT_TRUE(dir.read("LOG.out") == want.extract) << "the extract differs";
    EXPECT_EQ(dir.read("LOG.sum"), "<absent>");
  }
}

// A reader that takes nothing cannot hold the run: a SIGTERM ends it with
// whole blocks in the extract, what the screen could not take dropped.
TEST(LiveLog, ATermSignalEndsARunWhoseStandardOutputNobodyReads) {
  std::string ini = iniLines({"BLOCK"});
  std::string log;
  for (int i = 0; log.size() < (8u << 20); ++i) log += "line " + std::to_string(i) + " BLOCK done\r\n";
  ScratchDir dir;
  dir.write("logsift.ini", ini);
  dir.write("LOG.DAT", log);
  RunResult clean = runLogsift(dir, "LOG.DAT\r");
  ASSERT_EQ(clean.exitCode, 0);
  std::string whole = dir.read("LOG.out");
  ::unlink(dir.file("LOG.out").c_str());
  ::unlink(dir.file("LOG.sum").c_str());

  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  auto toPipe = [](const void* ends) {
    const int* e = static_cast<const int*>(ends);
    ::dup2(e[1], 1);
    ::close(e[0]);
  };
  int pid = startBinary(LOGSIFT_BINARY, dir, "LOG.DAT\r", toPipe, out);
  ::close(out[1]);
  // The event: the scan has written to the extract, and standard output,
  // which takes 64 KiB, has long been full.
  bool scanning = false;
  for (auto start = Steady::now(); !scanning && Steady::now() - start < kPatience;) {
    scanning = dir.exists("LOG.out") && dir.read("LOG.out").size() >= 512;
    if (!scanning) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(scanning);
  ::kill(pid, SIGTERM);
  int code = waitForExit(pid);
  ::close(out[0]);
  EXPECT_EQ(code, 0);
  std::string extract = dir.read("LOG.out");
  const size_t block = 5 + 220;
  EXPECT_GT(extract.size(), 0u);
  EXPECT_EQ(extract.size() % block, 0u);
  EXPECT_LT(extract.size(), whole.size()) << "the run was not stopped";
  EXPECT_TRUE(whole.compare(0, extract.size(), extract) == 0) << "the extract is not the clean run's beginning";
}

}  // namespace
}  // namespace logsift::testing
