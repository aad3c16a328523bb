// Whole runs on compressed logs against runs on the same logs plain: the
// same screen text, extract and summary, by either scan; the rules on the
// decompressed bytes (the end mark, the 200-character minimum); a cut or
// damaged stream searched up to its damage and then failing as a plain log
// whose reads are refused there fails; and the real binary, which links
// the libraries.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/decompression_thread.h"
#include "platform/decompressor.h"
#include "platform/decompressor_formats.h"
#include "rig/whole_run.h"
#include "support/compressed_logs.h"
#include "support/run_binary.h"

namespace logsift::testing {
namespace {

const std::string kIni = iniLines({"ERROR", "TIMEOUT", "\"FLUSHED 42\"", "worker"});
constexpr const char* kLog = "LOG.DAT";

// Hit blocks of every keyword, the first 200 characters' lower case, and
// CR LF, tabs and bytes over 0x7F between.
std::string logWithHits(size_t bytes, uint32_t seed = 1) {
  std::string log = "worker started\tat boot \xe9t\xe9 " + sampleLog(bytes, seed);
  for (size_t at = 150; at + 40 < log.size(); at += 7919) log.replace(at, 12, " FLUSHED 42 ");
  log.resize(bytes);
  return log;
}

struct Packed {
  const char* name;
  Compression format;
  std::string stream;
  bool severalMembers = false;
};

// The log compressed by each command and library this build reads, in one
// member and in several.
std::vector<Packed> packedForms(const std::string& log) {
  std::vector<Packed> all;
  auto add = [&](const char* name, Compression format, std::optional<std::string> stream, bool several = false) {
    if (canDecompress(format) && stream && !stream->empty()) all.push_back({name, format, *stream, several});
  };
  const std::string first = log.substr(0, log.size() / 3), rest = log.substr(log.size() / 3);
  add("gzip -6", Compression::Gzip, compressWithCommand("gzip -6 -c", log));
  add("gzip members", Compression::Gzip, compressWithCommand("gzip -c", first).value_or("") + gzipWithZlib(rest),
      true);
  add("zstd -3", Compression::Zstd, compressWithCommand("zstd -3 -q -c", log));
  add("zstd frames", Compression::Zstd,
      skippableZstdFrame("rotated") + zstdWithLibrary(first) + zstdWithLibrary(rest, 19), true);
  add("xz -6", Compression::Xz, compressWithCommand("xz -6 -c", log));
  add("bzip2 -9", Compression::Bzip2, compressWithCommand("bzip2 -9 -c", log));
  return all;
}

ScanOptions scanOf(bool reference) {
  ScanOptions o;
  o.reference = reference;
  return o;
}

// Logs over several pieces of the fast scan; the statement-by-statement
// scan, slow under the sanitizers, gets a shorter one.
size_t lengthFor(bool reference, size_t fast) { return reference ? 12'000 : fast; }

void expectSameRun(const RunFiles& got, const RunFiles& want, const std::string& what) {
  EXPECT_TRUE(got.stdoutBytes == want.stdoutBytes) << what << ": the screen text differs\n"
                                                   << got.stdoutBytes.substr(0, 2000);
  EXPECT_TRUE(got.extract == want.extract) << what << ": the extract differs (" << got.extract.size() << " bytes, "
                                           << want.extract.size() << " plain)";
  EXPECT_EQ(got.summary, want.summary) << what;
}

TEST(WholeRunCompressedLogs, EachFormatGivesWhatTheLogGivesPlain) {
  for (bool reference : {false, true}) {
    const std::string log = logWithHits(lengthFor(reference, 540'000));
    RunFiles plain = runOnLog(kIni, kLog, log, scanOf(reference));
    ASSERT_NE(plain.summary, "<absent>");
    for (const Packed& p : packedForms(log)) {
      expectSameRun(runOnLog(kIni, kLog, p.stream, scanOf(reference)), plain,
                    std::string(p.name) + (reference ? ", statement by statement" : ", fast"));
    }
  }
}

TEST(WholeRunCompressedLogs, TheRulesHoldForTheDecompressedBytes) {
  struct Case {
    const char* what;
    std::string log;
  };
  const std::string long_ = logWithHits(12'000);
  const Case cases[] = {
      {"an end mark in the data", long_.substr(0, 6'000) + "\x1A" + long_.substr(6'000)},
      {"fewer than 200 characters", long_.substr(0, 150)},
      {"exactly 200 characters", long_.substr(0, 200)},
      {"201 characters", long_.substr(0, 201)},
      {"nothing", ""},
  };
  for (const Case& c : cases) {
    for (bool reference : {false, true}) {
      RunFiles plain = runOnLog(kIni, kLog, c.log, scanOf(reference));
      for (Compression format : {Compression::Gzip, Compression::Zstd, Compression::Xz, Compression::Bzip2}) {
        if (!canDecompress(format)) continue;
        std::string stream = format == Compression::Gzip   ? gzipWithZlib(c.log)
                             : format == Compression::Zstd ? zstdWithLibrary(c.log)
                             : format == Compression::Xz   ? xzWithLibrary(c.log)
                                                           : bzip2WithLibrary(c.log);
        expectSameRun(runOnLog(kIni, kLog, stream, scanOf(reference)), plain,
                      std::string(c.what) + ", format " + std::to_string(static_cast<int>(format)) +
                          (reference ? ", statement by statement" : ", fast"));
      }
    }
  }
}

TEST(WholeRunCompressedLogs, AKeywordListIsReadAsItIsStored) {
  const std::string log = logWithHits(60'000);
  RunFiles plain = runOnLog(kIni, kLog, log, scanOf(false));
  ASSERT_NE(plain.stdoutBytes.find("ERROR\r\nTIMEOUT\r\n"), std::string::npos);
  std::string packed = gzipWithZlib(kIni);
  if (packed.empty()) GTEST_SKIP() << "this build has no gzip";
  // Its items are the compressed bytes, not the keywords.
  RunFiles got = runOnLog(packed, kLog, log, scanOf(false));
  EXPECT_EQ(got.stdoutBytes.find("ERROR\r\nTIMEOUT\r\n"), std::string::npos);
  EXPECT_NE(got.summary, plain.summary);
}

// What the run's source gives of a damaged stream before its damage,
// read as the run reads it: the channel's first record as the first bytes,
// the rest in the source's reads, the output in the thread's blocks.
// (What a decoder gives of a block it finds damaged depends on them.)
std::string decodedBefore(const std::string& stream) {
  size_t first = std::min<size_t>(stream.size(), 512);
  auto d = openDecompressor({reinterpret_cast<const uint8_t*>(stream.data()), first},
                            readerOver(stream.substr(first), SIZE_MAX));
  Drained got = drain(*d, DecompressionThread::kBlockBytes);
  EXPECT_EQ(got.error, kDamagedData);
  return got.bytes;
}

TEST(WholeRunCompressedLogs, ADamagedStreamIsSearchedAsTheBytesBeforeItsDamageThenFailsAsARefusedRead) {
  for (bool reference : {false, true}) {
    const std::string log = logWithHits(lengthFor(reference, 300'000));
    for (const Packed& p : packedForms(log)) {
      if (p.severalMembers) continue;  // one stream of each format is enough here
      struct Damage {
        const char* what;
        std::string stream;
      };
      std::string flipped = p.stream;
      for (size_t at = flipped.size() / 2; at < flipped.size() / 2 + 64; ++at) flipped[at] = static_cast<char>(~flipped[at]);
      const Damage damages[] = {
          {"cut in the middle", p.stream.substr(0, p.stream.size() / 2)},
          {"cut in its last byte", p.stream.substr(0, p.stream.size() - 1)},
          {"inverted in the middle", flipped},
      };
      for (const Damage& d : damages) {
        std::string what = std::string(p.name) + ", " + d.what + (reference ? ", statement by statement" : ", fast");
        // A plain log of the bytes the source gives, whose reads fail
        // right where they end.
        std::string decoded = decodedBefore(d.stream);
        RunFiles want = runOnLog(kIni, kLog, decoded, scanOf(reference), [&](FaultFileSystem& fs) {
          fs.endReadsAt(static_cast<long>(decoded.size()), kLog);
        });
        if (std::string(d.what).starts_with("cut")) {
          // A cut leaves the log's own bytes, which hold no end mark.
          ASSERT_EQ(log.compare(0, decoded.size(), decoded), 0) << what;
          ASSERT_NE(want.stdoutBytes.find("Path/File access error in line"), std::string::npos) << what;
        }
        expectSameRun(runOnLog(kIni, kLog, d.stream, scanOf(reference)), want, what);
      }
    }
  }
}

TEST(CompressedLogEndToEnd, TheBinaryReadsARotatedLogThroughALink) {
  const std::string log = logWithHits(size_t{1} << 20, 7);
  std::optional<std::string> packed = compressWithCommand("gzip -c", log);
  ASSERT_TRUE(packed && canDecompress(Compression::Gzip));
  ScratchDir plain, compressed;
  for (const ScratchDir* d : {&plain, &compressed}) d->write("logsift.ini", kIni);
  plain.write("sys2.gz", log);
  // A rotated log's long name, reached by a short one.
  compressed.write("syslog.2.gz", *packed);
  ASSERT_EQ(::symlink("syslog.2.gz", compressed.file("sys2.gz").c_str()), 0);
  RunResult want = runLogsift(plain, "sys2.gz\r");
  RunResult got = runLogsift(compressed, "sys2.gz\r");
  EXPECT_EQ(got.exitCode, 0);
  const std::string from = "Input Log File to be processed:";
  ASSERT_NE(want.stdoutBytes.find(from), std::string::npos);
  ASSERT_NE(got.stdoutBytes.find(from), std::string::npos);
  EXPECT_TRUE(got.stdoutBytes.substr(got.stdoutBytes.find(from)) == want.stdoutBytes.substr(want.stdoutBytes.find(from)));
  EXPECT_TRUE(compressed.read("sys.out") == plain.read("sys.out"));
  EXPECT_EQ(compressed.read("sys.sum"), plain.read("sys.sum"));
  EXPECT_NE(plain.read("sys.sum"), "<absent>");
}

bool writeAll(int fd, std::string_view bytes) {
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

TEST(CompressedLogEndToEnd, AFifoOfCompressedBytesIsReadAsItComesAndABreakKeepsTheBlocksFound) {
  const std::string log = logWithHits(size_t{1} << 20, 9);
  std::optional<std::string> packed = compressWithCommand("gzip -c", log);
  ASSERT_TRUE(packed && canDecompress(Compression::Gzip));
  ScratchDir plain;
  plain.write("logsift.ini", kIni);
  plain.write("LOG.DAT", log);
  RunResult want = runLogsift(plain, "LOG.DAT\r");
  const std::string from = "Input Log File to be processed:";
  const std::string wantScreen = want.stdoutBytes.substr(want.stdoutBytes.find(from));
  const std::string wantExtract = plain.read("LOG.out");

  for (bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "the whole stream" : "a break after part of it");
    ScratchDir dir;
    dir.write("logsift.ini", kIni);
    ASSERT_EQ(::mkfifo(dir.file("LOG.DAT").c_str(), 0644), 0);
    int pid = startLogsift(dir, "LOG.DAT\r");
    int fifo = openFifoForWriting(dir.file("LOG.DAT"));
    ASSERT_GE(fifo, 0) << "the program did not open the log";
    if (whole) {
      EXPECT_TRUE(writeAll(fifo, *packed));
      ::close(fifo);
      RunResult got = finishLogsift(dir, pid);
      EXPECT_EQ(got.exitCode, 0);
      EXPECT_TRUE(got.stdoutBytes.substr(got.stdoutBytes.find(from)) == wantScreen);
      EXPECT_TRUE(dir.read("LOG.out") == wantExtract);
      EXPECT_EQ(dir.read("LOG.sum"), plain.read("LOG.sum"));
      continue;
    }
    // Part of the stream, and the program waits for the rest: the blocks
    // of what it could decompress are shown first.
    EXPECT_TRUE(writeAll(fifo, std::string_view(*packed).substr(0, packed->size() * 6 / 10)));
    bool shown = false;
    for (auto start = std::chrono::steady_clock::now();
         !shown && std::chrono::steady_clock::now() - start < std::chrono::seconds(60);) {
      shown = dir.read(".stdout").find("< ERROR >") != std::string::npos;
      if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(shown) << "no block came before the wait";
    ::kill(pid, SIGTERM);
    RunResult got = finishLogsift(dir, pid);
    ::close(fifo);
    EXPECT_EQ(got.exitCode, 0);
    EXPECT_TRUE(got.stdoutBytes.ends_with("*Break*")) << got.stdoutBytes.substr(got.stdoutBytes.size() - 100);
    std::string extract = dir.read("LOG.out");
    EXPECT_FALSE(extract.empty());
    EXPECT_EQ(wantExtract.compare(0, extract.size(), extract), 0) << "the blocks found are the plain log's first";
    EXPECT_EQ(dir.read("LOG.sum"), "<absent>");
  }
}

}  // namespace
}  // namespace logsift::testing
