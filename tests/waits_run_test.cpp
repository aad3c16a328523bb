// The real binary waiting on what nobody serves: a keyword list, a log or
// an extract that is a FIFO with no other end or a silent one, an answer
// on a quiet pipe, a standard output nobody reads. A signal sent while the
// program's thread sleeps in that call ends the run as a break, with exit
// code 0 and the files closed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

#include "support/blocked_call.h"
#include "support/long_log.h"
#include "support/run_binary.h"

namespace logsift::testing {
namespace {

bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

struct WaitCase {
  const char* what;
  int signal;
  long call;               // the system call the program's thread waits in
  const char* descriptor;  // what its descriptor names, for a read or a write
  // Makes the files; returns a descriptor the test holds open (a FIFO's
  // silent other end), or -1.
  std::function<int(const ScratchDir&)> prepare;
  const char* transcriptEnd;  // what standard output ends with
};

int silentEnd(const ScratchDir& dir, const char* name) {
  ::mkfifo(dir.file(name).c_str(), 0644);
  return ::open(dir.file(name).c_str(), O_RDWR | O_CLOEXEC);  // neither writes nor reads
}

TEST(WaitsEndToEnd, ASignalWhileTheProgramWaitsOnAFifoIsABreak) {
  const std::string ini = iniLines({"ERR"});
  const WaitCase cases[] = {
      {"a keyword list nobody writes", SIGTERM, SYS_openat, "",
       [](const ScratchDir& dir) {
         ::mkfifo(dir.file("logsift.ini").c_str(), 0644);
         return -1;
       },
       "*Break*"},
      {"a keyword list whose writer is silent", SIGINT, SYS_read, "/logsift.ini",
       [](const ScratchDir& dir) { return silentEnd(dir, "logsift.ini"); }, "*Break*"},
      {"a log nobody writes", SIGTERM, SYS_openat, "",
       [&](const ScratchDir& dir) {
         dir.write("logsift.ini", ini);
         ::mkfifo(dir.file("app.log").c_str(), 0644);
         return -1;
       },
       "Output Summary File:            app.sum\r\n \r\n*Break*"},
      {"a log whose writer is silent after 300 bytes", SIGHUP, SYS_read, "/app.log",
       [&](const ScratchDir& dir) {
         dir.write("logsift.ini", ini);
         int fd = silentEnd(dir, "app.log");
         EXPECT_EQ(::write(fd, std::string(300, 'x').data(), 300), 300);
         return fd;
       },
       "Output Summary File:            app.sum\r\n \r\n*Break*"},
      {"an extract nobody reads", SIGTERM, SYS_openat, "",
       [&](const ScratchDir& dir) {
         dir.write("logsift.ini", ini);
         dir.write("app.log", logWithHits(4000, 5));
         ::mkfifo(dir.file("app.out").c_str(), 0644);
         return -1;
       },
       "Output Summary File:            app.sum\r\n \r\n*Break*"},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    int held = c.prepare(dir);
    int pid = startLogsift(dir, "app.log\r");
    ASSERT_TRUE(waitUntilInCall(pid, pid, c.call, c.descriptor));
    auto sent = std::chrono::steady_clock::now();
    ::kill(pid, c.signal);
    int code = exitCodeWithin(pid, std::chrono::seconds(20));
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    EXPECT_EQ(code, 0) << "ended " << took.count() << " ms after the signal";
    std::string out = dir.read(".stdout");
    EXPECT_TRUE(endsWith(out, c.transcriptEnd)) << out;
    EXPECT_FALSE(dir.exists("app.sum"));
    if (held >= 0) ::close(held);
  }
}

// The screen text of the blocks fills the pipe; once the program waits to
// write more, SIGTERM ends the run at once, the extract closed
// with whole blocks, and what standard output did not take is dropped.
// The blocks' screen text is several times what the pipe and standard
// output's buffer hold, so that the wait comes during the scan.
TEST(WaitsEndToEnd, ASignalWhileNobodyReadsStandardOutputEndsTheRunWithTheExtractWhole) {
  const std::string ini = iniLines({"ERR"});
  const std::string log = logWithHits(2 << 20, 16);
  ScratchDir clean;
  clean.write("logsift.ini", ini);
  clean.write("app.log", log);
  ASSERT_EQ(runLogsift(clean, "app.log\r").exitCode, 0);
  const std::string whole = clean.read("app.out");

  ScratchDir dir;
  dir.write("logsift.ini", ini);
  dir.write("app.log", log);
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  Launch launch;
  launch.stdoutFd = out[1];
  int pid = startLogsift(dir, "app.log\r", launch);
  ::close(out[1]);
  // Whichever of its threads writes standard output.
  ASSERT_TRUE(waitUntilInCall(pid, kAnyThread, SYS_write, "pipe:"));
  auto sent = std::chrono::steady_clock::now();
  ::kill(pid, SIGTERM);
  int code = exitCodeWithin(pid, std::chrono::seconds(20));
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
  ::close(out[0]);
  EXPECT_EQ(code, 0) << "ended " << took.count() << " ms after the signal";
  std::string extract = dir.read("app.out");
  EXPECT_GE(wholeBlocks(extract, "ERR"), 0) << "a block is cut";
  EXPECT_TRUE(whole.starts_with(extract)) << "not the clean run's extract";
  EXPECT_FALSE(dir.exists("app.sum"));
}

// Everything the FIFO at `fd` holds now, its writers gone or not.
std::string pendingBytes(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return readAll(fd);
}

// The extract is a FIFO whose reader is open but never reads: the writer
// thread of the scan waits in its write. A signal ends the run as a break
// all the same: the extract keeps what the FIFO took, a beginning of the
// clean run's, and standard output, a file that takes everything, gets the
// screen text of every block the scan had found, then "*Break*".
TEST(WaitsEndToEnd, ASignalWhileTheExtractsReaderTakesNothingEndsTheRunWithTheScreenText) {
  const std::string ini = iniLines({"ERR"});
  const std::string log = logWithHits(2 << 20, 5);
  ScratchDir clean;
  clean.write("logsift.ini", ini);
  clean.write("app.log", log);
  RunResult cleanRun = runLogsift(clean, "app.log\r");
  ASSERT_EQ(cleanRun.exitCode, 0);
  const std::string wholeExtract = clean.read("app.out");

  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
    ScratchDir dir;
    dir.write("logsift.ini", ini);
    dir.write("app.log", log);
    ASSERT_EQ(::mkfifo(dir.file("app.out").c_str(), 0644), 0);
    int reader = ::open(dir.file("app.out").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // never reads
    ASSERT_GE(reader, 0);
    int pid = startLogsift(dir, "app.log\r");
    ASSERT_TRUE(waitUntilInCall(pid, kAnyThread, SYS_write, "/app.out"));
    ::kill(pid, signal);
    EXPECT_EQ(exitCodeWithin(pid, std::chrono::seconds(20)), 0);
    std::string extract = pendingBytes(reader);
    ::close(reader);

    std::string out = dir.read(".stdout");
    ASSERT_TRUE(endsWith(out, "*Break*")) << out.substr(0, 400);
    std::string screen = out.substr(0, out.size() - 7);
    const std::string from = "Input Log File to be processed:";
    size_t a = screen.find(from);
    size_t b = cleanRun.stdoutBytes.find(from);
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    std::string shown = screen.substr(a);
    std::string cleanShown = cleanRun.stdoutBytes.substr(b);
    EXPECT_TRUE(cleanShown.starts_with(shown)) << "not the clean run's screen text";
    EXPECT_TRUE(cleanShown.substr(shown.size()).starts_with("< ERR >")) << "a block is cut on the screen";
    EXPECT_FALSE(extract.empty());
    EXPECT_TRUE(wholeExtract.starts_with(extract)) << "not the clean run's extract";
    EXPECT_GE(blockHeads(shown, "ERR"), blockHeads(extract, "ERR")) << "a block in the extract is not on the screen";
    EXPECT_FALSE(dir.exists("app.sum"));
  }
}

// Started with the hang-up ignored (nohup), the run outlives a hang-up:
// it reads on and ends normally once the log is whole.
TEST(WaitsEndToEnd, AHangUpIgnoredAtStartLeavesTheRunGoing) {
  const std::string ini = iniLines({"ERR"});
  const std::string log = logWithHits(4000, 5);
  ScratchDir clean;
  clean.write("logsift.ini", ini);
  clean.write("app.log", log);
  RunResult cleanRun = runLogsift(clean, "app.log\r");
  ASSERT_EQ(cleanRun.exitCode, 0);

  ScratchDir dir;
  dir.write("logsift.ini", ini);
  int fd = silentEnd(dir, "app.log");
  ASSERT_EQ(::write(fd, log.data(), 300), 300);
  Launch launch;
  launch.inChild = [](const void*) { ::signal(SIGHUP, SIG_IGN); };
  int pid = startLogsift(dir, "app.log\r", launch);
  ASSERT_TRUE(waitUntilInCall(pid, pid, SYS_read, "/app.log"));
  ::kill(pid, SIGHUP);
  ASSERT_EQ(::write(fd, log.data() + 300, log.size() - 300), static_cast<ssize_t>(log.size() - 300));
  ::close(fd);
  EXPECT_EQ(exitCodeWithin(pid, std::chrono::seconds(20)), 0);
  EXPECT_EQ(dir.read(".stdout"), cleanRun.stdoutBytes);
  EXPECT_EQ(dir.read("app.out"), clean.read("app.out"));
  EXPECT_EQ(dir.read("app.sum"), clean.read("app.sum"));
}

}  // namespace
}  // namespace logsift::testing
