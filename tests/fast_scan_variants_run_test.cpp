// The fast scan against the statement-by-statement scan: whole runs on
// generated keyword lists and logs must give the same standard output,
// extract file and summary file, byte for byte, also where the run fails.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/statement_line.h"
#include "rig/whole_run.h"

namespace logsift::testing {
namespace {

ScanOptions referenceScan() {
  ScanOptions o;
  o.reference = true;
  return o;
}

ScanOptions fastScan(size_t pieceBytes, int threads) {
  ScanOptions o;
  o.pieceBytes = pieceBytes;
  o.threads = threads;
  return o;
}

// Small pieces put the piece boundaries where the logs of the tests have
// their edges; the default shows the one-piece case.
const std::vector<ScanOptions>& fastVariants() {
  static const std::vector<ScanOptions> variants = {fastScan(512, 1), fastScan(1024, 3), fastScan(0, 0)};
  return variants;
}

std::string iniOf(const std::vector<std::string>& keywords) {
  std::string text;
  for (const std::string& k : keywords) text += "\"" + k + "\"\r\n";
  return text;
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

// Where two outputs part, with a little of each around it.
std::string difference(const std::string& want, const std::string& got) {
  if (want == got) return "";
  size_t at = static_cast<size_t>(std::mismatch(want.begin(), want.end(), got.begin(), got.end()).first - want.begin());
  size_t from = at > 40 ? at - 40 : 0;
  return "sizes " + std::to_string(want.size()) + " and " + std::to_string(got.size()) + ", first difference at " +
         std::to_string(at) + ":\n  want ..." + want.substr(from, 80) + "\n  got  ..." + got.substr(from, 80);
}

void expectSameRuns(const RunFiles& want, const RunFiles& got, const std::string& what) {
  EXPECT_EQ(difference(want.stdoutBytes, got.stdoutBytes), "") << what << ": standard output";
  EXPECT_EQ(difference(want.extract, got.extract), "") << what << ": extract file";
  EXPECT_EQ(difference(want.summary, got.summary), "") << what << ": summary file";
}

void expectLikeReference(const std::string& ini, const std::string& log, const std::string& what,
                         const Faults& faults = {}) {
  RunFiles want = runOnLog(ini, "LOG.DAT", log, referenceScan(), faults);
  for (const ScanOptions& o : fastVariants()) {
    RunFiles got = runOnLog(ini, "LOG.DAT", log, o, faults);
    expectSameRuns(want, got,
                   what + " piece " + std::to_string(o.pieceBytes) + " threads " + std::to_string(o.threads));
  }
}

class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  std::string letters(int n, bool mixedCase) {
    std::string s;
    for (int i = 0; i < n; ++i) {
      char c = static_cast<char>('A' + below(26));
      if (mixedCase && below(2) == 0) c = static_cast<char>(c + 32);
      s += c;
    }
    return s;
  }

  // Duplicates, empty keywords, keywords with spaces, keywords of 99, 100
  // and more characters, and lower-case ones.
  std::vector<std::string> keywords() {
    std::vector<std::string> k;
    int count = 1 + below(12);
    for (int i = 0; i < count; ++i) {
      switch (below(10)) {
        case 0: k.push_back(""); break;
        case 1: k.push_back(letters(1 + below(3), false) + " " + letters(1 + below(3), false)); break;
        case 2: k.push_back(letters(2 + below(4), true)); break;
        case 3: k.push_back(letters(99, false)); break;
        case 4: k.push_back(letters(100 + below(60), false)); break;
        case 5: k.push_back(!k.empty() ? k[static_cast<size_t>(below(static_cast<int>(k.size())))] : "X X"); break;
        case 6: k.push_back("X X"); break;
        case 7: k.push_back(" "); break;
        default: k.push_back(letters(1 + below(6), false)); break;
      }
    }
    return k;
  }

  // Words and keywords between spaces, tabs and line ends, bytes over 0x7F
  // and control bytes, now and then a 0x1A.
  std::string log(const std::vector<std::string>& keywords, size_t length, bool endMark) {
    std::string s;
    while (s.size() < length) {
      int pick = below(20);
      if (pick < 6 && !keywords.empty()) {
        const std::string& k = keywords[static_cast<size_t>(below(static_cast<int>(keywords.size())))];
        s += below(3) == 0 ? k : upper(k);
      } else if (pick < 14) {
        s += letters(1 + below(8), true);
      } else if (pick < 15) {
        s += static_cast<char>(0x80 + below(128));
      } else if (pick < 16) {
        const char controls[] = {'\0', '\x07', '\x0b', '\x0c', '\x1b', '\x08'};
        s += controls[below(6)];
      } else if (pick < 17) {
        s += "\r\n";
      }
      int gap = below(12);
      s += gap == 0 ? "\t" : gap == 1 ? "  " : gap == 2 ? "\r\n" : gap == 3 ? "," : " ";
    }
    s.resize(length);
    if (endMark) s[static_cast<size_t>(below(static_cast<int>(length)))] = '\x1a';
    return s;
  }

 private:
  std::mt19937 rng_;
};

// Lengths at the window's edges (199 to 201, 300), at the reader's blocks
// and at the boundaries of the small pieces, where the untested window
// (length − 101) and the flush (length − 100 on) fall on either side.
const size_t kLengths[] = {199, 200, 201, 202, 300, 311, 312, 313, 511, 512, 513, 612, 613, 614,
                           1023, 1024, 1025, 1124, 1125, 1126, 1536, 2048, 2149, 3000, 4999};

TEST(FastScan, MatchesReferenceOnGeneratedLogs) {
  unsigned seed = 1;
  for (size_t length : kLengths) {
    for (int round = 0; round < 2; ++round, ++seed) {
      Generator g(seed);
      std::vector<std::string> keywords = g.keywords();
      std::string log = g.log(keywords, length, round == 1 && g.below(3) == 0);
      expectLikeReference(iniOf(keywords), log, "seed " + std::to_string(seed) + " length " + std::to_string(length));
    }
  }
}

TEST(FastScan, MatchesReferenceAtTheEdgesOfMatching) {
  std::string filler(150, '-');
  struct Case {
    const char* what;
    std::vector<std::string> keywords;
    std::string log;
  };
  const Case cases[] = {
      {"overlapping X X", {"X X"}, filler + " X X X X X " + filler},
      {"keyword ending the log", {"END"}, filler + filler + " END"},
      {"keyword right after the untested window", {"AB"}, std::string(199, '.') + " AB" + std::string(98, '.')},
      {"empty keyword and spaces", {"", " ", "  "}, filler + "    " + filler + "   "},
      {"lower case in the first 200 only", {"error", "ERROR"}, "xx error error " + filler + " error error "},
      {"keyword of 99 and of 100", {std::string(99, 'K'), std::string(100, 'K')},
       " " + std::string(99, 'K') + " " + std::string(100, 'K') + " " + filler + " " + std::string(99, 'k') + " " +
           std::string(100, 'K') + " " + std::string(99, 'K')},
      {"tabs, commas and line ends are no spaces", {"KEY"}, filler + "\tKEY KEY\t KEY, KEY\r\n KEY " + filler},
      {"duplicates in slot order", {"B", "A", "B", "A B"}, filler + " A B A B " + filler},
      {"no keywords", {}, filler + filler},
      {"0x1A ends the data", {"Z"}, filler + " Z \x1a Z Z Z " + filler},
  };
  for (const Case& c : cases) expectLikeReference(iniOf(c.keywords), c.log, c.what);
}

// Many hits; the extract file fills the disk at every kind of point: before
// the first block, inside one, at a 512-byte boundary, at the very end.
TEST(FastScan, FullDiskFailsLikeReference) {
  Generator g(7);
  std::vector<std::string> keywords = {"DISK", "FULL", "", "A B"};
  std::string log = g.log(keywords, 6000, false);
  std::string ini = iniOf(keywords);
  RunFiles whole = runOnLog(ini, "LOG.DAT", log, referenceScan());
  long total = static_cast<long>(whole.extract.size());
  ASSERT_GT(total, 4096);
  for (long capacity : {0L, 1L, 300L, 511L, 512L, 513L, 1024L, 2500L, total / 2, total - 513, total - 512,
                        total - 1, total}) {
    expectLikeReference(ini, log, "capacity " + std::to_string(capacity),
                        [capacity](FaultFileSystem& fs) { fs.diskFullAfter(capacity, ".out"); });
  }
}

// Pieces of dense hits, whose blocks the search threads make and which
// then go out straight from the pieces' buffers, and the blocks past what
// those buffers hold; the disk fills inside such a write and between them.
// The run's thread alone writes each block buffer before it takes the next.
TEST(FastScan, DenseHitsWrittenFromThePiecesLikeReference) {
  Generator g(23);
  std::vector<std::string> keywords = {"DENSE", "HIT", "", "A B", "HIT"};
  std::string log = g.log(keywords, 40000, false);
  std::string ini = iniOf(keywords);
  long total = static_cast<long>(runOnLog(ini, "LOG.DAT", log, referenceScan()).extract.size());
  ASSERT_GT(total, 8 * static_cast<long>(log.size()));
  for (long capacity : {-1L, 3000L, total / 3, total / 3 + 1, 2 * total / 3 + 511, total - 1}) {
    Faults faults = [capacity](FaultFileSystem& fs) {
      if (capacity >= 0) fs.diskFullAfter(capacity, ".out");
    };
    RunFiles want = runOnLog(ini, "LOG.DAT", log, referenceScan(), faults);
    for (const ScanOptions& o : {fastScan(8192, 3), fastScan(65536, 2), fastScan(8192, 1)}) {
      RunFiles got = runOnLog(ini, "LOG.DAT", log, o, faults);
      expectSameRuns(want, got,
                     "capacity " + std::to_string(capacity) + " piece " + std::to_string(o.pieceBytes) + " threads " +
                         std::to_string(o.threads));
    }
  }
}

TEST(FastScan, ReadFaultsLikeReference) {
  Generator g(11);
  std::vector<std::string> keywords = {"READ", "", "B"};
  std::string log = g.log(keywords, 5000, false);
  std::string ini = iniOf(keywords);
  for (long failsAt : {300L, 512L, 700L, 1024L, 2600L, 4999L}) {
    expectLikeReference(ini, log, "read fails at " + std::to_string(failsAt),
                        [failsAt](FaultFileSystem& fs) { fs.failReadsFrom(failsAt, "/LOG.DAT"); });
  }
  for (long limit : {1L, 7L, 200L, 700L}) {
    expectLikeReference(ini, log, "reads of at most " + std::to_string(limit),
                        [limit](FaultFileSystem& fs) { fs.limitReads(limit, "/LOG.DAT"); });
  }
}

// A stream (a pipe, a FIFO) is read on the run's thread as it comes and
// searched on the others; read whole or in reads of a few bytes, whatever
// the first of them brings.
struct StreamScan {
  ScanOptions scan;
  long readBytes;  // the most a read delivers; 0: what is asked
};

const StreamScan kStreamScans[] = {
    {fastScan(512, 1), 0}, {fastScan(1024, 3), 7}, {fastScan(1024, 3), 700}, {fastScan(512, 2), 200}, {fastScan(0, 0), 0}};

// The reference reads the same stream, in reads of the same sizes.
void expectStreamLikeReference(const std::string& ini, const std::string& log, const std::string& what,
                               const Faults& faults = {}) {
  std::map<long, RunFiles> wants;  // by the size of the reads
  for (const StreamScan& s : kStreamScans) {
    Faults stream = [&](FaultFileSystem& fs) {
      if (faults) faults(fs);
      fs.readAsStream("/LOG.DAT");
      if (s.readBytes > 0) fs.limitReads(s.readBytes, "/LOG.DAT");
    };
    if (wants.count(s.readBytes) == 0) wants[s.readBytes] = runOnLog(ini, "LOG.DAT", log, referenceScan(), stream);
    const RunFiles& want = wants[s.readBytes];
    RunFiles got = runOnLog(ini, "LOG.DAT", log, s.scan, stream);
    expectSameRuns(want, got,
                   what + ", a stream: piece " + std::to_string(s.scan.pieceBytes) + " threads " +
                       std::to_string(s.scan.threads) + " reads of " + std::to_string(s.readBytes));
  }
}

TEST(FastScan, StreamsMatchReferenceOnGeneratedLogs) {
  unsigned seed = 101;
  for (size_t length : kLengths) {
    Generator g(seed++);
    std::vector<std::string> keywords = g.keywords();
    std::string log = g.log(keywords, length, g.below(4) == 0);
    expectStreamLikeReference(iniOf(keywords), log, "seed " + std::to_string(seed) + " length " + std::to_string(length));
  }
}

// A refused read or a 0x1A ends a stream where it ends the file: right
// after the fill, where the 201st character's read fails (line 240); at
// the loop's end test (line 270); in the middle of a piece.
TEST(FastScan, StreamEndsLikeReference) {
  Generator g(29);
  std::vector<std::string> keywords = {"END", "", "A B"};
  std::string log = g.log(keywords, 5000, false);
  std::string ini = iniOf(keywords);
  for (long failsAt : {200L, 201L, 512L, 700L, 1024L, 2600L, 4999L}) {
    expectStreamLikeReference(ini, log, "the stream fails at " + std::to_string(failsAt),
                              [failsAt](FaultFileSystem& fs) { fs.failStreamAt(failsAt, "/LOG.DAT"); });
  }
  for (size_t mark : {200u, 201u, 301u, 700u, 1024u, 4000u}) {
    std::string marked = log;
    marked[mark] = '\x1a';
    expectStreamLikeReference(ini, marked, "0x1A at " + std::to_string(mark));
  }
}

// A log cut short once its first piece is read (a log rotated by
// truncation under the run) ends where the reads at offsets find its end:
// the run is that of the log as long as it then was, never a failure.
TEST(FastScan, ALogCutUnderTheScanEndsWhereItsReadsFindTheEnd) {
  Generator g(13);
  std::vector<std::string> keywords = {"CUT", "", "A B"};
  std::string log = g.log(keywords, 5000, false);
  std::string ini = iniOf(keywords);
  constexpr long kPiece = 1024;
  for (long cutAt : {0L, kPiece, kPiece + 1, 1500L, 2 * kPiece, 2 * kPiece + 101, 3000L, 4999L}) {
    RunFiles want = runOnLog(ini, "LOG.DAT", log.substr(0, static_cast<size_t>(std::max(cutAt, kPiece))), referenceScan());
    for (const ScanOptions& o : {fastScan(kPiece, 3), fastScan(kPiece, 1)}) {
      RunFiles got = runOnLog(ini, "LOG.DAT", log, o,
                              [cutAt](FaultFileSystem& fs) { fs.cutBeforeFirstReadAt(cutAt, "/LOG.DAT"); });
      expectSameRuns(want, got, "cut to " + std::to_string(cutAt) + " threads " + std::to_string(o.threads));
    }
  }
}

// Keyword lists that nearly fill the string pool, so that the scan runs
// out of room at its busiest step or just does not: `fillers` keywords of
// 160 characters (which never hit), the first `longer` of them one
// character longer, each such step taking 2 more bytes of the pool.
struct TightPool {
  const char* what;
  std::vector<std::string> before;  // keywords ahead of the fillers
  std::vector<std::string> after;   // and behind them
  std::string log;
};

std::vector<std::string> tightList(const TightPool& t, int fillers, int longer) {
  Generator g(static_cast<unsigned>(fillers));
  std::vector<std::string> k = t.before;
  for (int i = 0; i < fillers; ++i) k.push_back(g.letters(i < longer ? 161 : 160, false));
  k.insert(k.end(), t.after.begin(), t.after.end());
  return k;
}

// The line of the failure message, or 0.
int failureLine(const std::string& screen) {
  size_t at = screen.find(" in line ");
  return at == std::string::npos ? 0 : std::stoi(screen.substr(at + 9));
}

const std::string kLast(99, 'K');
const std::string kTightLog = std::string(101, '-') + " " + kLast;  // 201 characters: its hit comes in the flush

// Around the smallest list with which the run fails other than for want
// of room for the summary file's channel (line 700, which comes first),
// the fast scan must fail, or not, exactly as the reference does.
//
// The fast scan finds that edge: the reference takes seconds for a run over
// a pool this full, the fast scan milliseconds. The edge is the
// reference's too once both scans agree on either side of it, which is
// what the test compares.
void expectTightPoolLikeReference(const TightPool& t) {
  constexpr int kSteps = 81;  // 2-byte steps per filler of 162 bytes
  const ScanOptions fast = fastScan(512, 2);
  auto run = [&](int config, const ScanOptions& o) {
    std::vector<std::string> k = tightList(t, config / kSteps, config % kSteps);
    return runOnLog(iniOf(k), "LOG.DAT", t.log, o);
  };
  int low = 200 * kSteps;
  int high = 400 * kSteps;
  while (low < high) {
    int mid = (low + high) / 2;
    int line = failureLine(run(mid, fast).stdoutBytes);
    if (line != 0 && (line < 700 || line > 800)) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  RunFiles failing = run(low, referenceScan());
  ASSERT_NE(failing.stdoutBytes.find("Out of string space"), std::string::npos) << t.what;
  ASSERT_LT(failureLine(failing.stdoutBytes), 2100) << t.what;
  for (int config : {low - 1, low}) {
    RunFiles want = run(config, referenceScan());
    RunFiles got = run(config, fast);
    expectSameRuns(want, got, std::string(t.what) + " at " + std::to_string(config - low));
  }
}

TEST(FastScan, TightPoolWhereAHitBlockIsTheBusiestStep) {
  expectTightPoolLikeReference({"hit block", {}, {kLast}, kTightLog});
}

TEST(FastScan, TightPoolWhereALongKeywordsPaddingIsTheBusiestStep) {
  expectTightPoolLikeReference({"long keyword", {std::string(400, 'Q')}, {}, kTightLog});
}

TEST(FastScan, TightPoolWhereTheFlushsSlideIsTheBusiestStep) {
  expectTightPoolLikeReference({"flush", {}, {}, kTightLog});
}

// A log of many hits, and a run of it in which `request` is raised once
// the first hit blocks have reached standard output; `then` runs after.
std::string denseLog() {
  std::string log;
  for (int i = 0; log.size() < (4u << 20); ++i) log += "line " + std::to_string(i) + " BLOCK done\r\n";
  return log;
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

long fileSize(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Runs the log and, from another thread, raises `request` as soon as
// standard output has received its first large block, which holds hit
// blocks; `afterRequest` runs on that thread next, given the paths of
// standard output and of the extract.
RunFiles runWithRequest(const std::string& ini, const std::string& log, uint8_t request,
                        const std::function<void(const std::string&, const std::string&)>& afterRequest = {}) {
  ScratchDir dir;
  dir.write("logsift.ini", ini);
  dir.write("LOG.DAT", log);
  std::mutex m;
  std::string stdoutPath;
  std::atomic<bool> ended{false};
  std::thread watch([&] {
    for (;;) {
      std::string path;
      {
        std::lock_guard<std::mutex> lock(m);
        path = stdoutPath;
      }
      if (ended) return;
      // Past the dialogue, which is shown before the answer is read.
      if (!path.empty() && fileSize(path) > 32768) {
        g_run.pending.fetch_or(request);
        if (afterRequest) afterRequest(path, dir.file("LOG.out"));
        return;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  WholeRun run;
  run.scan = fastScan(0, 0);
  run.beforeRun = [&](int stdoutFd) {
    std::lock_guard<std::mutex> lock(m);
    stdoutPath = "/proc/self/fd/" + std::to_string(stdoutFd);
  };
  RunResult r = runInDirectory(dir, "LOG.DAT\r", run);
  ended = true;
  watch.join();
  return RunFiles{r.stdoutBytes, dir.read("LOG.out"), dir.read("LOG.sum")};
}

const std::string kBlockStart = "< BLOCK >\r\n \r\n>>>";

size_t countOf(const std::string& s, const std::string& part) {
  size_t n = 0;
  for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
  return n;
}

TEST(FastScan, BreakLeavesWholeBlocks) {
  std::string ini = iniOf({"BLOCK"});
  std::string log = denseLog();
  RunFiles whole = runOnLog(ini, "LOG.DAT", log, fastScan(0, 0));
  RunFiles broken = runWithRequest(ini, log, kRequestBreak);
  const std::string tail = "*Break*";
  ASSERT_GE(broken.stdoutBytes.size(), tail.size());
  EXPECT_EQ(broken.stdoutBytes.substr(broken.stdoutBytes.size() - tail.size()), tail);
  std::string screen = broken.stdoutBytes.substr(0, broken.stdoutBytes.size() - tail.size());
  size_t blocks = countOf(screen, kBlockStart);
  EXPECT_GT(blocks, 0u);
  EXPECT_LT(blocks, countOf(whole.stdoutBytes, kBlockStart)) << "the break came after the scan";
  // Whole blocks, the same on the screen and in the extract file.
  EXPECT_EQ(whole.stdoutBytes.substr(0, screen.size()), screen);
  EXPECT_EQ(screen.substr(screen.size() - 8), "<<<\r\n \r\n");
  EXPECT_EQ(broken.extract.size(), blocks * (5 + 220));
  EXPECT_EQ(whole.extract.substr(0, broken.extract.size()), broken.extract);
  EXPECT_EQ(broken.summary, "<absent>");
}

// A pause holds the scan with every block found before it out, on the
// screen and in the extract's whole records; a second pause request lets
// the run end as if never held.
TEST(FastScan, PauseHoldsTheScan) {
  std::string ini = iniOf({"BLOCK"});
  std::string log = denseLog();
  RunFiles whole = runOnLog(ini, "LOG.DAT", log, fastScan(0, 0));
  bool reported = false;
  std::string screen;
  std::string extract;
  RunFiles paused = runWithRequest(ini, log, kRequestPause, [&](const std::string& stdoutPath,
                                                                const std::string& extractPath) {
    // The event: the run reports that it stands in the pause.
    auto start = std::chrono::steady_clock::now();
    while (!g_run.paused.load() && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    reported = g_run.paused.load();
    screen = fileBytes(stdoutPath);
    extract = fileBytes(extractPath);
    g_run.pending.fetch_or(kRequestPause);
  });
  ASSERT_TRUE(reported) << "the run did not report the pause";
  size_t blocks = countOf(screen, kBlockStart);
  EXPECT_GT(blocks, 0u);
  EXPECT_LT(screen.size(), whole.stdoutBytes.size()) << "the pause came after the scan";
  EXPECT_EQ(whole.stdoutBytes.substr(0, screen.size()), screen);
  EXPECT_EQ(screen.substr(screen.size() - 8), "<<<\r\n \r\n") << "a block was cut on the screen";
  // A record that the last block fills to its end stays in the channel's
  // buffer until the next byte comes, as with 512-byte writes.
  EXPECT_EQ(extract.size(), (blocks * (5 + 220) - 1) / 512 * 512)
      << "the extract's records are not those of the blocks shown";
  EXPECT_EQ(whole.extract.substr(0, extract.size()), extract);
  expectSameRuns(whole, paused, "paused");
}

}  // namespace
}  // namespace logsift::testing