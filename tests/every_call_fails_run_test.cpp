// Whole runs in process in which one call of the file system fails, for
// every open, read, write and close that a clean run makes, each in turn:
// the run ends with the failure of that call at the statement line where the
// call stood, the message comes once, every descriptor is closed, and each
// output file holds what the clean run wrote to it up to the failure.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <set>

#include "rig/fault_file_system.h"
#include "rig/whole_run.h"

namespace logsift::testing {
namespace {

// Fifty keywords, each hit once and ERROR many times: the keyword list,
// the log, the extract and the summary all pass 512 bytes, so that each
// is read or written in several blocks.
std::string keywordList() {
  std::string ini;
  for (int i = 10; i < 60; ++i) ini += "KEYWORD" + std::to_string(i) + "\r\n";
  return ini + "ERROR\r\n";
}
std::string logText() {
  std::string log = std::string(100, '.') + " ";
  for (int i = 10; i < 60; ++i) log += "KEYWORD" + std::to_string(i) + " ERROR ";
  return log + std::string(101, '.');
}

enum class File { List, Log, Extract, Summary };
const char* const kNames[] = {"logsift.ini", "run.log", "run.out", "run.sum"};

File fileOf(const std::string& path) {
  for (int f = 0; f < 4; ++f)
    if (endsWith(path, std::string("/") + kNames[f])) return static_cast<File>(f);
  ADD_FAILURE() << "a call on a file the run does not use: " << path;
  return File::List;
}

bool isFileCall(FsOp op) {
  return op == FsOp::OpenRead || op == FsOp::OpenWrite || op == FsOp::Create || op == FsOp::Read ||
         op == FsOp::Write || op == FsOp::Truncate || op == FsOp::Close;
}

// Where each call of each file belongs, by the statement lines of the
// run: the list is opened at 4010 and read by its end tests and items;
// the log is opened at 100 and read by the fill, the one-byte reads and
// the end tests; the extract is opened at 105 and written by the hit test
// and at the closing; the summary is opened at 700 and written by its
// lines and at the closing.
const std::map<std::pair<File, FsOp>, std::set<int>> kDocumentedLines = {
    {{File::List, FsOp::OpenRead}, {4010}},           {{File::List, FsOp::Read}, {4030, 4040}},
    {{File::List, FsOp::Close}, {4030, 4070}},        {{File::Log, FsOp::OpenRead}, {100}},
    {{File::Log, FsOp::Read}, {120, 240, 270}},       {{File::Log, FsOp::Close}, {710}},
    {{File::Extract, FsOp::OpenWrite}, {105}},        {{File::Extract, FsOp::Create}, {105}},
    {{File::Extract, FsOp::Truncate}, {2030, 710}},   {{File::Extract, FsOp::Write}, {2030, 710}},
    {{File::Extract, FsOp::Close}, {105, 710}},       {{File::Summary, FsOp::OpenWrite}, {700}},
    {{File::Summary, FsOp::Create}, {700}},           {{File::Summary, FsOp::Write}, {708, 710}},
    {{File::Summary, FsOp::Truncate}, {708, 710}},
    {{File::Summary, FsOp::Close}, {700, 710}},
};

// The failure a refused call gives (EIO: neither a missing file nor
// denied access nor a sharing violation).
struct Expected {
  int number;
  const char* text;
};
Expected refusalOf(FsOp op) {
  switch (op) {
    case FsOp::OpenRead: return {53, "File not found"};
    case FsOp::OpenWrite:
    case FsOp::Create: return {67, "Too many files"};
    default: return {75, "Path/File access error"};
  }
}

struct Outcome {
  RunResult run;
  std::string files[4];
  std::vector<FsCall> calls;
};

Outcome runWith(const std::vector<Fault>& faults, const ScanOptions& scan) {
  ScratchDir dir;
  dir.write("logsift.ini", keywordList());
  dir.write("run.log", logText());
  FaultFileSystem fs;
  for (const Fault& fault : faults) fs.add(fault);
  Outcome o;
  o.run = runInDirectory(dir, "run.log\r", {.fileSystem = &fs, .scan = scan});
  for (int f = 0; f < 4; ++f) o.files[f] = dir.read(kNames[f]);
  o.calls = fs.calls();
  return o;
}

std::string failureLine(const std::string& text, int line) {
  return "\r\n" + text + " in line " + std::to_string(line) + " of module LOGSIFT  at address ";
}

// Bytes the clean run had stored in each file before call `upTo`.
size_t storedBefore(const std::vector<FsCall>& calls, size_t upTo, File file) {
  size_t n = 0;
  for (size_t i = 0; i < upTo; ++i)
    if (calls[i].op == FsOp::Write && fileOf(calls[i].path) == file) n += static_cast<size_t>(calls[i].result.value);
  return n;
}

void expectEnd(const Outcome& clean, size_t at, const Outcome& o, const std::string& what) {
  EXPECT_EQ(o.run.exitCode, 0) << what;
  // Each output file is the clean run's up to the failure, with at least
  // everything the system had stored before it.
  for (File f : {File::Extract, File::Summary}) {
    const std::string& got = o.files[static_cast<int>(f)];
    const std::string& full = clean.files[static_cast<int>(f)];
    // The scratch directory starts without output files.
    bool created = false;
    for (const FsCall& c : o.calls)
      if (c.op == FsOp::Create && c.result.error == 0 && fileOf(c.path) == f) created = true;
    if (!created) {
      EXPECT_EQ(got, "<absent>") << what << ": " << kNames[static_cast<int>(f)];
      continue;
    }
    EXPECT_TRUE(got == full.substr(0, got.size()))
        << what << ": " << kNames[static_cast<int>(f)] << " is not the clean run's up to its " << got.size() << " bytes";
    size_t kept = storedBefore(clean.calls, at, f);
    // A truncation refused at the first flush leaves the file as it was: empty, as created.
    EXPECT_GE(got.size(), kept) << what << ": " << kNames[static_cast<int>(f)];
  }
  // Every descriptor the run opened is closed.
  int opened = 0;
  int closed = 0;
  for (const FsCall& c : o.calls) {
    if ((c.op == FsOp::OpenRead || c.op == FsOp::OpenWrite || c.op == FsOp::Create) && c.result.error == 0) ++opened;
    if (c.op == FsOp::Close) ++closed;
  }
  EXPECT_EQ(closed, opened) << what;
}

// Each run has its own scratch directory: a call is named by its file.
std::string suffixOf(const FsCall& call) { return call.path.substr(call.path.find_last_of('/')); }

std::string tail(const std::string& text) { return text.substr(text.size() > 160 ? text.size() - 160 : 0); }

std::string describe(const FsCall& call, int nth) {
  static const char* const kOps[] = {"open for reading", "open for writing", "create", "open to append", "read",
                                     "write", "truncate", "close", "raw mode", "list"};
  return std::string(kOps[static_cast<int>(call.op)]) + " #" + std::to_string(nth) + " of " +
         call.path.substr(call.path.find_last_of('/') + 1) + " at line " + std::to_string(call.line);
}

// The scan the program runs, and the statement-by-statement one, which
// reads the log and writes the extract in blocks of 512 bytes.
struct Scan {
  const char* name;
  ScanOptions options;
};
void PrintTo(const Scan& scan, std::ostream* os) { *os << scan.name; }
const Scan kScans[] = {{"FastScan", ScanOptions{}}, {"StatementByStatement", ScanOptions{true, 0, 0}}};

class EveryCall : public ::testing::TestWithParam<Scan> {
 protected:
  void SetUp() override {
    clean_ = runWith({}, GetParam().options);
    ASSERT_EQ(clean_.run.stdoutBytes.find(" in line "), std::string::npos) << clean_.run.stdoutBytes;
    ASSERT_GT(clean_.files[static_cast<int>(File::Extract)].size(), 2048u);
    ASSERT_GT(clean_.files[static_cast<int>(File::Summary)].size(), 512u);
  }

  // Calls to fail in turn: index in the clean run's log and the ordinal
  // among the calls of the same kind on the same file.
  std::vector<std::pair<size_t, int>> fileCalls(std::set<FsOp> ops) const {
    std::vector<std::pair<size_t, int>> picked;
    std::map<std::pair<FsOp, std::string>, int> seen;
    for (size_t i = 0; i < clean_.calls.size(); ++i) {
      const FsCall& c = clean_.calls[i];
      if (!isFileCall(c.op)) continue;
      int nth = ++seen[{c.op, c.path}];
      if (ops.count(c.op) != 0) picked.emplace_back(i, nth);
    }
    return picked;
  }

  Outcome clean_;
};

TEST_P(EveryCall, TheCleanRunsCallsStandAtTheirDocumentedLines) {
  std::set<std::pair<File, FsOp>> kinds;
  for (const FsCall& c : clean_.calls) {
    if (!isFileCall(c.op)) continue;
    File f = fileOf(c.path);
    auto it = kDocumentedLines.find({f, c.op});
    ASSERT_NE(it, kDocumentedLines.end()) << describe(c, 0);
    EXPECT_EQ(it->second.count(c.line), 1u) << describe(c, 0);
    kinds.insert({f, c.op});
  }
  // Each file was read or written in more than one block.
  EXPECT_GT(std::count_if(clean_.calls.begin(), clean_.calls.end(),
                          [](const FsCall& c) { return c.op == FsOp::Read && endsWith(c.path, "/logsift.ini"); }),
            2);
  EXPECT_GT(std::count_if(clean_.calls.begin(), clean_.calls.end(),
                          [](const FsCall& c) { return c.op == FsOp::Write && endsWith(c.path, "/run.sum"); }),
            1);
  EXPECT_GE(kinds.size(), 12u);
}

TEST_P(EveryCall, ARefusedCallEndsTheRunWithItsFailureAtItsLine) {
  auto calls = fileCalls({FsOp::OpenRead, FsOp::OpenWrite, FsOp::Create, FsOp::Read, FsOp::Write, FsOp::Truncate,
                          FsOp::Close});
  ASSERT_GT(calls.size(), 20u);
  size_t checked = 0;
  for (auto [at, nth] : calls) {
    const FsCall& call = clean_.calls[at];
    std::string what = describe(call, nth);
    // An open for writing that finds no file is followed by the creation;
    // refused for any other reason, it is a failure of the open itself.
    bool probe = call.op == FsOp::OpenWrite && call.result.error == ENOENT;
    // The descriptor of the creation is closed at once and opened again
    // for writing: nothing was written through it.
    bool creationClose = call.op == FsOp::Close && at > 0 && clean_.calls[at - 1].op == FsOp::Create;
    Outcome o = runWith({Fault{call.op, suffixOf(call), nth, 1, EIO, -1}}, GetParam().options);
    Expected e = refusalOf(call.op);
    if (creationClose) {
      EXPECT_EQ(o.run.stdoutBytes, clean_.run.stdoutBytes) << what;
      for (int f = 0; f < 4; ++f) EXPECT_TRUE(o.files[f] == clean_.files[f]) << what << ": " << kNames[f];
      ++checked;
      continue;
    }
    std::string message = failureLine(e.text, call.line);
    size_t found = o.run.stdoutBytes.find(message);
    // A refused read of more than a block is tried again block by block, to
    // meet the refusal where 512-byte reads would: a refusal that does not
    // come again is no failure, and the run is the clean one.
    if (call.op == FsOp::Read && call.count > 512 && o.run.stdoutBytes.find(" in line ") == std::string::npos) {
      EXPECT_EQ(o.run.stdoutBytes, clean_.run.stdoutBytes) << what;
      for (int f = 0; f < 4; ++f) EXPECT_TRUE(o.files[f] == clean_.files[f]) << what << ": " << kNames[f];
      ++checked;
      continue;
    }
    EXPECT_NE(found, std::string::npos) << what << (probe ? " (the open before the creation)" : "") << "\n"
                                        << tail(o.run.stdoutBytes);
    if (found != std::string::npos) {
      EXPECT_EQ(o.run.stdoutBytes.find(" in line ", found + message.size()), std::string::npos) << what;
    }
    expectEnd(clean_, at, o, what);
    // A refused write during the run leaves its channel open with the
    // block it failed on, which the close-all of the end writes out; the
    // bytes after that block were never written as far as the run goes.
    // (A close frees its channel whatever fails, so a write refused by the
    // closing at line 710 takes its buffer with it.)
    if (call.op == FsOp::Write && call.line != 710) {
      File f = fileOf(call.path);
      EXPECT_GE(o.files[static_cast<int>(f)].size(), storedBefore(clean_.calls, at, f) + std::min<size_t>(call.count, 512))
          << what;
    }
    ++checked;
  }
  EXPECT_EQ(checked, calls.size());
}

TEST_P(EveryCall, AFileThatCannotBeReadFromSomePointOnEndsTheRunAtTheReadThatMeetsIt) {
  auto calls = fileCalls({FsOp::Read});
  ASSERT_GE(calls.size(), 3u);
  for (auto [at, nth] : calls) {
    const FsCall& call = clean_.calls[at];
    std::string what = describe(call, nth) + ", and every read after it";
    Outcome o = runWith({Fault{FsOp::Read, suffixOf(call), nth, 0, EIO, -1}}, GetParam().options);
    const std::string& out = o.run.stdoutBytes;
    const std::string head = "\r\nPath/File access error in line ";
    size_t found = out.find(head);
    ASSERT_NE(found, std::string::npos) << what << "\n" << tail(out);
    int line = std::atoi(out.c_str() + found + head.size());
    EXPECT_EQ(kDocumentedLines.at({fileOf(call.path), FsOp::Read}).count(line), 1u) << what << ": line " << line;
    EXPECT_EQ(out.find(" in line ", found + head.size()), std::string::npos) << what;
    expectEnd(clean_, at, o, what);
  }
}

// A short write is followed by the rest: alone, it changes nothing.
TEST_P(EveryCall, AShortWriteIsFollowedByTheRestAndTheRunIsTheCleanOne) {
  auto calls = fileCalls({FsOp::Write});
  ASSERT_GE(calls.size(), 3u);
  for (auto [at, nth] : calls) {
    const FsCall& call = clean_.calls[at];
    std::string what = describe(call, nth);
    long stored = static_cast<long>(call.count / 3);
    Outcome o = runWith({Fault{FsOp::Write, suffixOf(call), nth, 1, 0, stored}}, GetParam().options);
    EXPECT_EQ(o.run.stdoutBytes, clean_.run.stdoutBytes) << what;
    for (int f = 0; f < 4; ++f) EXPECT_TRUE(o.files[f] == clean_.files[f]) << what << ": " << kNames[f];
  }
}

TEST_P(EveryCall, AShortWriteThenNoRoomEndsTheRunWithDiskFullAndKeepsWhatWasStored) {
  auto calls = fileCalls({FsOp::Write});
  ASSERT_GE(calls.size(), 3u);
  for (auto [at, nth] : calls) {
    const FsCall& call = clean_.calls[at];
    std::string what = describe(call, nth);
    long stored = static_cast<long>(call.count / 3);
    Outcome o = runWith({Fault{FsOp::Write, suffixOf(call), nth, 1, 0, stored},
                         Fault{FsOp::Write, suffixOf(call), nth + 1, 0, ENOSPC, -1}},
                        GetParam().options);
    EXPECT_NE(o.run.stdoutBytes.find(failureLine("Disk full", call.line)), std::string::npos) << what;
    expectEnd(clean_, at, o, what);
    // The part the system took is in the file, and nothing after it: the
    // channel of a full file is closed at once.
    File f = fileOf(call.path);
    EXPECT_EQ(o.files[static_cast<int>(f)].size(), storedBefore(clean_.calls, at, f) + static_cast<size_t>(stored))
        << what;
  }
}

INSTANTIATE_TEST_SUITE_P(Scans, EveryCall, ::testing::ValuesIn(kScans),
                         [](const ::testing::TestParamInfo<Scan>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace logsift::testing
