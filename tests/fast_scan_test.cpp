// The fast scan against the statement-by-statement scan: whole runs on
// generated keyword lists and logs must give the same standard output,
// extract file and summary file, byte for byte, also where the run fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "runctl/statement_line.h"
#include "support/in_process_run.h"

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

void expectSameRuns(const RunFiles& want, const RunFiles& got, const std::string& what) {
  EXPECT_EQ(want.stdoutBytes, got.stdoutBytes) << what;
  EXPECT_EQ(want.extract, got.extract) << what;
  EXPECT_EQ(want.summary, got.summary) << what;
}

void expectLikeReference(const std::string& ini, const std::string& log, const std::string& what,
                         const Faults& faults = Faults{}) {
  RunFiles want = runInProcess(ini, "LOG.DAT", log, referenceScan(), faults);
  for (const ScanOptions& o : fastVariants()) {
    RunFiles got = runInProcess(ini, "LOG.DAT", log, o, faults);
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
  RunFiles whole = runInProcess(ini, "LOG.DAT", log, referenceScan());
  long total = static_cast<long>(whole.extract.size());
  ASSERT_GT(total, 4096);
  for (long capacity : {0L, 1L, 300L, 511L, 512L, 513L, 1024L, 2500L, total / 2, total - 513, total - 512,
                        total - 1, total}) {
    Faults faults;
    faults.extractCapacity = capacity;
    expectLikeReference(ini, log, "capacity " + std::to_string(capacity), faults);
  }
}

TEST(FastScan, ReadFaultsLikeReference) {
  Generator g(11);
  std::vector<std::string> keywords = {"READ", "", "B"};
  std::string log = g.log(keywords, 5000, false);
  std::string ini = iniOf(keywords);
  for (long failsAt : {300L, 512L, 700L, 1024L, 2600L, 4999L}) {
    Faults faults;
    faults.readFailsAt = failsAt;
    expectLikeReference(ini, log, "read fails at " + std::to_string(failsAt), faults);
  }
  for (size_t limit : {1u, 7u, 200u, 700u}) {
    Faults faults;
    faults.readLimit = limit;
    expectLikeReference(ini, log, "reads of at most " + std::to_string(limit), faults);
  }
}

}  // namespace
}  // namespace logsift::testing
