// The ends of a run seen from outside with standard input and output
// redirected: the failure message in standard output and no prompt, the
// statement lines failures name, the code address, and the break by signal.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/start_up.h"
#include "rig/fault_file_system.h"
#include "support/blocked_call.h"
#include "support/long_log.h"
#include "support/run_binary.h"

namespace logsift::testing {
namespace {

// The whole failure message, with the code address captured.
std::regex messageOnly(const std::string& text, int line) {
  return std::regex("\r\n" + text + " in line " + std::to_string(line) +
                    " of module LOGSIFT  at address ([0-9A-F]{4}:[0-9A-F]{4})\r\n");
}

std::string addressIn(const std::string& out, const std::regex& message) {
  std::smatch m;
  if (!std::regex_search(out, m, message)) return "";
  return m[1];
}

bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

TEST(RedirectedEnds, MissingKeywordListIsTheWholeOutputAtLine4010AndItsAddressIsStable) {
  ScratchDir dir;
  RunResult first = runLogsift(dir, "");
  RunResult second = runLogsift(dir, "");
  std::regex message = messageOnly("File not found", 4010);
  EXPECT_EQ(first.exitCode, 0);
  EXPECT_TRUE(std::regex_match(first.stdoutBytes, message)) << first.stdoutBytes;
  EXPECT_EQ(addressIn(first.stdoutBytes, message), addressIn(second.stdoutBytes, message));
  EXPECT_EQ(first.stdoutBytes.find("Hit any key"), std::string::npos);
}

TEST(RedirectedEnds, ShortLogFailsAtLine120AfterOneEmptyRow) {
  ScratchDir dir;
  dir.write("logsift.ini", iniLines({"ERR"}));
  dir.write("short.log", std::string(150, 'x'));
  RunResult r = runLogsift(dir, "short.log\r");
  EXPECT_EQ(r.exitCode, 0);
  std::regex message = messageOnly("Input past end of file", 120);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.stdoutBytes, m, message)) << r.stdoutBytes;
  EXPECT_EQ(m.suffix().length(), 0);  // nothing after it: no prompt
  // The line of one space is complete; the message's own CR LF leaves an empty row.
  EXPECT_TRUE(endsWith(m.prefix().str(), "Output Summary File:            short.sum\r\n \r\n"));
  EXPECT_EQ(dir.read("short.out"), "");
  EXPECT_FALSE(dir.exists("short.sum"));
  // Another failing site, another address.
  ScratchDir other;
  std::string elsewhere = addressIn(runLogsift(other, "").stdoutBytes, messageOnly("File not found", 4010));
  EXPECT_NE(addressIn(r.stdoutBytes, message), elsewhere);
}

TEST(RedirectedEnds, FailureInsideTheWindowTestNamesItsLine) {
  ScratchDir dir;
  dir.write("logsift.ini", iniLines({"ERR"}));
  dir.write("app.log", longLog(20000));
  dir.write(".stdin", "app.log\r");
  FaultFileSystem fs;
  fs.setCurrentDirectory(dir.path());
  fs.diskFullAfter(0, "/app.out");  // the extract's first full buffer is written by the hit test
  std::FILE* in = std::fopen(dir.file(".stdin").c_str(), "rb");
  std::FILE* out = std::fopen(dir.file(".stdout").c_str(), "wb");
  RunSetup setup;
  setup.fileSystem = &fs;
  setup.inputFd = fileno(in);
  setup.outputFd = fileno(out);
  EXPECT_EQ(startAndRun(setup), 0);
  std::fclose(in);
  std::fclose(out);
  std::string bytes = dir.read(".stdout");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(bytes, m, messageOnly("Disk full", 2030))) << bytes.substr(bytes.size() - 200);
  EXPECT_EQ(m.suffix().length(), 0);
  EXPECT_GT(blockHeads(bytes, kLongLogKeyword), 1);
}

bool waitForSize(const std::string& path, off_t size) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  struct stat st{};
  while (std::chrono::steady_clock::now() < deadline) {
    if (::stat(path.c_str(), &st) == 0 && st.st_size >= size) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The log comes through a FIFO held open, so that the scan is surely under
// way when the signal comes, whatever the machine's speed.
TEST(RedirectedEnds, SignalDuringTheScanIsABreakThatKeepsWholeBlocks) {
  std::signal(SIGPIPE, SIG_IGN);  // the feeder's write once the run has gone
  const std::string log = longLog(4 << 20);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    ScratchDir dir;
    dir.write("logsift.ini", iniLines({kLongLogKeyword}));
    ASSERT_EQ(::mkfifo(dir.file("app.log").c_str(), 0644), 0);
    int pid = startLogsift(dir, "app.log\r");
    int feed = ::open(dir.file("app.log").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    std::thread feeder([&] {
      for (size_t at = 0; at < log.size();) {
        ssize_t n = ::write(feed, log.data() + at, log.size() - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
    });
    ASSERT_TRUE(waitForSize(dir.file("app.out"), 2048));
    ::kill(pid, sig);
    RunResult r = finishLogsift(dir, pid);
    // With the run gone the feeder's write fails (EPIPE) and it ends; only
    // then is its descriptor closed.
    feeder.join();
    ::close(feed);
    EXPECT_EQ(r.exitCode, 0);
    // "*Break*" at the cursor after the last complete block, with no line end.
    EXPECT_TRUE(endsWith(r.stdoutBytes, "<<<\r\n \r\n*Break*")) << r.stdoutBytes.substr(r.stdoutBytes.size() - 100);
    std::string extract = dir.read("app.out");
    long blocks = wholeBlocks(extract, kLongLogKeyword);
    EXPECT_GT(blocks, 8);
    // Every block on the screen reached the extract: its buffer was written at the end.
    EXPECT_EQ(blocks, blockHeads(r.stdoutBytes, kLongLogKeyword));
    EXPECT_FALSE(dir.exists("app.sum"));
  }
}

TEST(RedirectedEnds, SignalWhileWaitingForAnAnswerOnAQuietPipeIsABreak) {
  ScratchDir dir;
  dir.write("logsift.ini", iniLines({"ERR"}));
  int answer[2];
  ASSERT_EQ(::pipe(answer), 0);
  std::string outPath = dir.file(".stdout");
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(answer[0], 0);
    ::dup2(out, 1);
    ::close(answer[0]);
    ::close(answer[1]);
    ::execl(LOGSIFT_BINARY, "logsift", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(answer[0]);
  // The prompt is out and the run waits for a byte that does not come.
  ASSERT_TRUE(waitUntilInCall(pid, pid, SYS_read, "pipe:"));
  ::kill(pid, SIGINT);
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "still waiting for the answer after the signal";
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::close(answer[1]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(endsWith(dir.read(".stdout"), "? *Break*")) << dir.read(".stdout");
}

// A signal that came before the program could take it, here one pending
// and blocked from the start of the process, is a break at line 1, never
// the death of the process by it.
void raiseBlocked(const void* signal) {
  int sig = *static_cast<const int*>(signal);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_BLOCK, &set, nullptr);
  ::kill(::getpid(), sig);
}

TEST(RedirectedEnds, ASignalFromTheFirstMomentIsABreakBeforeAnythingElse) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    ScratchDir dir;
    dir.write("logsift.ini", iniLines({"ERR"}));
    dir.write("app.log", std::string(300, 'x'));
    Launch launch;
    launch.inChild = raiseBlocked;
    launch.context = &sig;
    RunResult r = finishLogsift(dir, startLogsift(dir, "app.log\r", launch));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.stdoutBytes, "*Break*");
    EXPECT_FALSE(dir.exists("app.out"));
  }
}

// The test's environment with `extra` set in it, for Launch::environment.
class Environment {
 public:
  explicit Environment(std::initializer_list<std::pair<std::string, std::string>> extra) {
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      std::string name = entry.substr(0, entry.find('='));
      bool replaced = false;
      for (const auto& [n, v] : extra) replaced = replaced || n == name;
      if (!replaced) entries_.push_back(entry);
    }
    for (const auto& [n, v] : extra) entries_.push_back(n + "=" + v);
    for (std::string& entry : entries_) pointers_.push_back(entry.data());
    pointers_.push_back(nullptr);
  }
  char* const* get() { return pointers_.data(); }

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

// A signal while the program is still starting, after its first code and
// before the initialisers of its libraries and its own, is a break at line
// 1 too. A library preloaded into it sends the signal from its initialiser,
// a moment the dynamic loader defines.
TEST(SignalsAtStart, ASignalWhileTheProgramStartsIsABreakAtLine1) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  // The sanitizers' runtime would refuse a preloaded library before it.
  std::string asanOptions = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    ScratchDir dir;
    dir.write("logsift.ini", iniLines({"ERR"}));
    dir.write("app.log", std::string(300, 'x'));
    Environment env{{"LD_PRELOAD", LOGSIFT_SIGNAL_AT_LOAD},
                    {"LOGSIFT_SIGNAL_AT_LOAD", std::to_string(sig)},
                    {"ASAN_OPTIONS", asanOptions}};
    Launch launch;
    launch.environment = env.get();
    RunResult r = finishLogsift(dir, startLogsift(dir, "app.log\r", launch));
    EXPECT_EQ(r.exitCode, 0) << "128 + the signal: the process died of it";
    EXPECT_EQ(r.stdoutBytes, "*Break*");
    EXPECT_FALSE(dir.exists("app.out"));
  }
}

}  // namespace
}  // namespace logsift::testing
