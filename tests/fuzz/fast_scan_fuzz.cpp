// Any keyword list and any log: the fast scan, with small pieces of work
// on two threads, gives what the statement-by-statement scan gives: the
// same extract file, screen text and hit counts, and the same failure at
// the same line; so does the fast scan of the log as a stream, read in
// reads of a size the log's length picks.
//
// Input: the first byte is the length of the keyword list file, which
// follows; the rest is the log, repeated until it passes 1,500 bytes so
// that the scan runs over several pieces.
#include <cstdint>
#include <string>

#include "base/fatal_error.h"
#include "base/statement_line.h"
#include "broken.h"
#include "rig/text_io_rig.h"
#include "scan/fast/fast_scan.h"
#include "scan/keyword_list.h"
#include "scan/scan_window.h"

using namespace logsift;
using logsift::fuzz::broken;

namespace {

struct Scanned {
  std::string extract;
  std::string screen;
  std::string counts;
  int failure = 0;
  int line = 0;
};

// `streamReads` > 0: the log is a stream whose reads deliver at most that many bytes.
Scanned scanWith(const std::string& ini, const std::string& log, bool reference, long streamReads = 0) {
  testing::TextIoRig rig;
  rig.memory.put("/run/logsift.ini", ini);
  rig.memory.put("/run/app.log", log);
  if (streamReads > 0) {
    rig.fs.readAsStream("/app.log");
    rig.fs.limitReads(streamReads, "/app.log");
  }
  KeywordList keywords(rig.pool);
  ScanWindow window = newScanWindow(rig.pool);
  Scanned s;
  try {
    keywords.load(rig.io);
    keywords.resetCounts();
    rig.channels.open(Str::constant("app.log"), 1, kModeInput);
    rig.channels.open(Str::constant("app.out"), 2, kModeOutput);
    fillWindow(rig.io, window);
    ScanOptions options;
    options.reference = reference;
    options.pieceBytes = 512;
    options.threads = 2;
    fastScanAndFlush(rig.io, window, keywords, options);
    rig.channels.closeAll();
  } catch (const FatalError& e) {
    s.failure = e.number;
    s.line = e.line;
    rig.channels.closeAll();
  }
  s.extract = rig.memory.contents("/run/app.out").value_or("<absent>");
  s.screen = rig.stdoutBytes();
  for (int i = 1; i <= keywords.count(); ++i) s.counts += std::to_string(keywords.hits(i)) + " ";
  return s;
}

void expectLike(const Scanned& reference, const Scanned& fast, const std::string& what) {
  if (fast.failure != reference.failure || fast.line != reference.line)
    broken("failure " + std::to_string(fast.failure) + " at " + std::to_string(fast.line) + ", the reference " +
           std::to_string(reference.failure) + " at " + std::to_string(reference.line) + what);
  if (fast.counts != reference.counts) broken("hit counts " + fast.counts + ", the reference " + reference.counts + what);
  if (fast.extract != reference.extract) broken("the extract file differs" + what);
  if (fast.screen != reference.screen) broken("the screen text differs" + what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 2) return 0;
  size_t iniLength = std::min<size_t>(bytes[0], size - 1);
  std::string ini(reinterpret_cast<const char*>(bytes + 1), iniLength);
  std::string piece(reinterpret_cast<const char*>(bytes + 1 + iniLength), size - 1 - iniLength);
  std::string log = piece;
  while (!piece.empty() && log.size() <= 1500) log += piece;
  Scanned reference = scanWith(ini, log, true);
  expectLike(reference, scanWith(ini, log, false), "");
  expectLike(reference, scanWith(ini, log, false, 1 + static_cast<long>(log.size() % 700)), " (a stream)");
  return 0;
}
