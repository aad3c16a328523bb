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

#include <sys/syscall.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "rig/whole_run.h"
#include "support/blocked_call.h"
#include "support/patience.h"
#include "support/proc_status.h"
#include "support/run_binary.h"
#include "support/scan_model.h"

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
    int fifo = openFifoForWriting(dir.file("LOG.DAT"));
    ASSERT_GE(fifo, 0) << "the program did not open the log";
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
    int code = exitCodeWithin(pid);
    ::close(fifo);
    RunResult r = finishLogsift(dir, pid);
    EXPECT_EQ(code, 0);
    std::string screen = fromNames(r.stdoutBytes);
    EXPECT_TRUE(screen == want.screenBlocks + "*Break*") << "the screen ends\n" << screen.substr(screen.size() - 200);
    EXPECT_TRUE(dir.read("LOG.out") == want.extract) << "the extract differs";
    EXPECT_EQ(dir.read("LOG.sum"), "<absent>");
  }
}

// In process, a log that arrives in parts of every size, through both
// scans: whenever a read would wait for the log's writer, standard output
// holds the blocks of every window tested by then and the extract their
// whole records (scan_model's independent model of the window), whatever
// the first read brought; at the end the run is the plain file's.
TEST(LiveLog, EveryReadThatWaitsComesAfterTheBlocksOfTheWholeWindows) {
  const std::vector<std::string> keywords = {"HIT", "EDGE", "X X"};
  const std::string ini = iniLines({"HIT", "EDGE", "X X"});
  std::string log = liveLog(9000, 3000);
  for (size_t at : {96u, 150u, 199u, 397u, 611u, 2222u, 5000u}) log.replace(at, 5, " X X ");
  log.replace(99, 5, " HIT ");  // the fill's window hits
  auto upTo = [](std::initializer_list<long> first, long last, long step) {
    std::vector<long> parts(first);
    for (long at = parts.empty() ? step : parts.back() + step; at <= last; at += step) parts.push_back(at);
    return parts;
  };
  struct Parts {
    const char* what;
    std::vector<long> arrivals;
  };
  const Parts feeds[] = {
      {"150 bytes, then one at a time", upTo({150}, 760, 1)},
      {"the fill's 200 alone, then one at a time", upTo({200}, 560, 1)},
      {"201, then parts of 7", upTo({201}, 1600, 7)},
      {"parts about a record", {100, 311, 512, 513, 1024, 1025, 1536, 2048, 2149}},
      {"parts longer than the pieces", {3000, 3001, 7000}},
  };
  ScanOptions reference;
  reference.reference = true;
  ScanOptions onePiece;  // the default pieces hold every part
  ScanOptions smallPieces;
  smallPieces.pieceBytes = 1024;
  smallPieces.threads = 3;
  ScanOptions alone;
  alone.pieceBytes = 512;
  alone.threads = 1;
  const ScanOptions scans[] = {reference, onePiece, smallPieces, alone};
  RunFiles plain = runOnLog(ini, "LOG.DAT", log, reference);
  for (const Parts& feed : feeds) {
    for (const ScanOptions& scan : scans) {
      SCOPED_TRACE(std::string(feed.what) + (scan.reference ? ", statement by statement" : ", fast scan") +
                   " piece " + std::to_string(scan.pieceBytes) + " threads " + std::to_string(scan.threads));
      ScratchDir dir;
      dir.write("logsift.ini", ini);
      dir.write("LOG.DAT", log);
      int out = -1;
      int checked = 0;
      int differed = 0;
      std::string first;  // where they first differed
      FaultFileSystem fs;
      fs.arriveInParts(feed.arrivals, "/LOG.DAT", [&](long arrived) {
        ++checked;
        ModelRun now = modelScanArrived(keywords, std::string_view(log).substr(0, static_cast<size_t>(arrived)));
        std::string screen = fromNames(contentsOf(out));
        std::string extract = dir.read("LOG.out");
        if (screen == modelNames("LOG.DAT") + now.screenBlocks && extract == writtenRecords(now.extract)) return;
        if (differed++ == 0)
          first = "waiting after " + std::to_string(arrived) + " characters the screen has " +
                  std::to_string(screen.size()) + " of " +
                  std::to_string(modelNames("LOG.DAT").size() + now.screenBlocks.size()) + " bytes, the extract " +
                  std::to_string(extract.size()) + " of " + std::to_string(writtenRecords(now.extract).size());
      });
      WholeRun run;
      run.fileSystem = &fs;
      run.scan = scan;
      run.beforeRun = [&](int stdoutFd) { out = stdoutFd; };
      RunResult r = runInDirectory(dir, "LOG.DAT\r", run);
      EXPECT_EQ(checked, static_cast<int>(feed.arrivals.size())) << "reads that waited";
      EXPECT_EQ(differed, 0) << first;
      EXPECT_TRUE(r.stdoutBytes == plain.stdoutBytes) << "the screen differs from the plain file's";
      EXPECT_TRUE(dir.read("LOG.out") == plain.extract) << "the extract differs from the plain file's";
      EXPECT_TRUE(dir.read("LOG.sum") == plain.summary) << "the summary differs from the plain file's";
    }
  }
}

// The real binary on a FIFO whose writer gives 150 bytes and then one byte
// at a time, each only once the program waits for it: its thread asleep in
// the read of the log with every byte before it read. Then standard
// output (a file) and the extract hold exactly the blocks of every window
// tested by then; a SIGTERM while it waits keeps them. The fast scan runs
// on the extract file; the statement-by-statement scan where the extract
// is a character device (/dev/null), where the screen alone is seen.
TEST(LiveLog, ATrickleOfSingleBytesShowsEveryWholeWindowAsItComes) {
  const std::vector<std::string> keywords = {"HIT", "EDGE"};
  std::string log = liveLog(760, 400);
  log.replace(99, 5, " HIT ");  // the fill's window hits
  for (bool extractIsDevice : {false, true}) {
    SCOPED_TRACE(extractIsDevice ? "the extract is /dev/null" : "the extract is a file");
    ScratchDir dir;
    dir.write("logsift.ini", kIni);
    ASSERT_EQ(::mkfifo(dir.file("LOG.DAT").c_str(), 0644), 0);
    if (extractIsDevice) {
      ASSERT_EQ(::symlink("/dev/null", dir.file("LOG.out").c_str()), 0);
    }
    int pid = startLogsift(dir, "LOG.DAT\r");
    int fifo = openFifoForWriting(dir.file("LOG.DAT"));
    ASSERT_GE(fifo, 0) << "the program did not open the log";
    long readBefore = ioNumber(pid, "rchar:");
    bool same = true;
    for (size_t sent = 150; sent <= log.size() && same; ++sent) {
      writeAll(fifo, sent == 150 ? log.substr(0, 150) : log.substr(sent - 1, 1));
      // The event: the bytes sent are read, and the run's thread waits in
      // the read of the log for the next.
      bool waits = false;
      for (auto start = Steady::now(); !waits && Steady::now() - start < kPatience;) {
        waits = ioNumber(pid, "rchar:") >= readBefore + static_cast<long>(sent) &&
                waitUntilInCall(pid, pid, SYS_read, "/LOG.DAT", std::chrono::milliseconds(50));
      }
      ASSERT_TRUE(waits) << "after " << sent << " bytes the program does not wait for the next";
      ModelRun now = modelScanArrived(keywords, std::string_view(log).substr(0, sent));
      std::string screen = fromNames(dir.read(".stdout"));
      same = screen == modelNames("LOG.DAT") + now.screenBlocks;
      EXPECT_TRUE(same) << "after " << sent << " bytes the screen has " << screen.size() << " of "
                        << modelNames("LOG.DAT").size() + now.screenBlocks.size() << " bytes";
      if (!extractIsDevice) {
        std::string extract = dir.read("LOG.out");
        same = same && extract == writtenRecords(now.extract);
        EXPECT_TRUE(extract == writtenRecords(now.extract))
            << "after " << sent << " bytes the extract has " << extract.size() << " of "
            << writtenRecords(now.extract).size() << " bytes";
      }
    }
    ::kill(pid, SIGTERM);
    int code = exitCodeWithin(pid);
    ::close(fifo);
    RunResult r = finishLogsift(dir, pid);
    EXPECT_EQ(code, 0);
    ModelRun all = modelScanArrived(keywords, log);
    EXPECT_TRUE(fromNames(r.stdoutBytes) == modelNames("LOG.DAT") + all.screenBlocks + "*Break*")
        << "the screen after the break differs";
    if (!extractIsDevice) {
      EXPECT_TRUE(dir.read("LOG.out") == all.extract) << "the extract after the break differs";
    }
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
  int code = exitCodeWithin(pid);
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
