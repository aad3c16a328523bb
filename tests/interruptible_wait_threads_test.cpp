// Waits that a run request cuts short: the channel layer's opens, reads
// and writes on FIFOs nobody serves, and standard output that nobody reads.
// A request posted before the call and one posted while the call waits
// both end it; a wake-up without a request changes nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "base/fatal_error.h"
#include "base/statement_line.h"
#include "platform/helper_thread.h"
#include "platform/run_signals.h"
#include "platform/std_streams.h"
#include "rig/failure_of.h"
#include "rig/text_io_rig.h"
#include "runctl/run_control.h"
#include "support/blocked_call.h"
#include "support/pipe.h"
#include "support/run_binary.h"

namespace logsift::testing {
namespace {

class InterruptibleWait : public ::testing::Test {
 protected:
  void SetUp() override {
    installBreakSignals();
    g_run.pending.store(0);
  }
  void TearDown() override {
    g_run.pending.store(0);
    requestsTaken();
  }
};

// How an action ended: "break", "failure N" or "done".
std::string outcomeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const BreakEnd&) {
    return "break";
  } catch (const FatalError& e) {
    return "failure " + std::to_string(e.number);
  }
  return "done";
}

// A FIFO in the scratch directory, its name as the program types it.
std::string makeFifo(const TextIoRig& s, const std::string& name) {
  ::mkfifo(s.dir->file(name).c_str(), 0644);
  return name;
}

enum class When { BeforeTheCall, WhileItWaits };

struct WaitCase {
  const char* what;
  long call;  // the system call it waits in
  // Sets up the channel table, then returns the action that waits.
  std::function<std::function<void()>(TextIoRig&, int& held)> prepare;
};

TEST_F(InterruptibleWait, ABreakEndsEveryWaitOfTheChannelsAsABreak) {
  const WaitCase cases[] = {
      {"opening a FIFO nobody writes", SYS_openat,
       [](TextIoRig& s, int&) {
         std::string name = makeFifo(s, "in.log");
         return [&s, name] { s.channels.open(Str::constant(name), 1, kModeInput); };
       }},
      {"opening a FIFO nobody reads for output", SYS_openat,
       [](TextIoRig& s, int&) {
         std::string name = makeFifo(s, "out.log");
         return [&s, name] { s.channels.open(Str::constant(name), 2, kModeOutput); };
       }},
      {"reading a FIFO whose writer is silent", SYS_read,
       [](TextIoRig& s, int& held) {
         std::string name = makeFifo(s, "in.log");
         held = ::open(s.dir->file(name).c_str(), O_RDWR | O_CLOEXEC);
         EXPECT_EQ(s.open(name, 1, kModeInput), 0);
         return [&s] { s.readFixed(1, 1); };
       }},
      {"writing a FIFO whose reader does not read", SYS_write,
       [](TextIoRig& s, int& held) {
         std::string name = makeFifo(s, "out.log");
         held = ::open(s.dir->file(name).c_str(), O_RDWR | O_CLOEXEC);
         fillPipe(held);
         EXPECT_EQ(s.open(name, 2, kModeOutput), 0);
         return [&s] { s.write(2, std::string(513, 'x')); };
       }},
  };
  for (const WaitCase& c : cases) {
    for (When when : {When::BeforeTheCall, When::WhileItWaits}) {
      SCOPED_TRACE(std::string(c.what) + (when == When::BeforeTheCall ? ", request before" : ", request during"));
      g_run.pending.store(0);
      TextIoRig s(RigOptions::onDisk());
      int held = -1;
      std::function<void()> wait = c.prepare(s, held);
      int runThread = threadId();
      if (when == When::BeforeTheCall) g_run.pending.fetch_or(kRequestBreak);
      std::thread poster([&] {
        if (when == When::WhileItWaits) {
          const char* file = c.call == SYS_read ? "/in.log" : c.call == SYS_write ? "/out.log" : "";
          EXPECT_TRUE(waitUntilInCall(::getpid(), runThread, c.call, file));
          g_run.pending.fetch_or(kRequestBreak);
        }
        wakeRunThread();
      });
      EXPECT_EQ(outcomeOf(wait), "break");
      poster.join();
      if (held >= 0) ::close(held);
    }
  }
}

TEST_F(InterruptibleWait, AWakeWithoutARequestLeavesTheReadWaitingForItsData) {
  TextIoRig s(RigOptions::onDisk());
  std::string name = makeFifo(s, "in.log");
  int writer = ::open(s.dir->file(name).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(s.open(name, 1, kModeInput), 0);
  int runThread = threadId();
  std::thread feeder([&] {
    ASSERT_TRUE(waitUntilInCall(::getpid(), runThread, SYS_read, "/in.log"));
    wakeRunThread();
    wakeRunThread();
    ASSERT_TRUE(waitUntilInCall(::getpid(), runThread, SYS_read, "/in.log"));
    ASSERT_EQ(::write(writer, "abc", 3), 3);
  });
  std::string got;
  EXPECT_EQ(outcomeOf([&] { got = s.readFixed(3, 1); }), "done");
  feeder.join();
  EXPECT_EQ(got, "abc");
  ::close(writer);
}

std::string lettersOf(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 26));
  return s;
}

TEST_F(InterruptibleWait, StandardOutputKeepsWhatARequestCutShortAndWritesItAfter) {
  Pipe pipe;
  ASSERT_TRUE(pipe.ok());
  ::fcntl(pipe.fds[1], F_SETPIPE_SZ, 4096);
  std::string text = lettersOf(200000);
  StdOutput out(pipe.fds[1]);
  g_run.pending.fetch_or(kRequestPause);
  out.write(text);  // far more than the pipe holds: it waits until the request cuts it short
  EXPECT_GT(out.buffered(), 0u);
  g_run.pending.store(0);
  requestsTaken();
  std::string got;
  std::thread reader([&] { got = pipe.drain(text.size()); });
  out.flush();
  reader.join();
  EXPECT_EQ(got, text);
}

TEST_F(InterruptibleWait, AtABreaksEndAStalledStandardOutputIsDroppedAfterOneBoundedWait) {
  Pipe pipe;
  ASSERT_TRUE(pipe.ok());
  fillPipe(pipe.fds[1]);
  StdOutput out(pipe.fds[1]);
  out.limitWaits();
  out.write("*Break*");
  out.flush();  // waits once, at most the bound, then gives up
  out.write(std::string(100000, 'x'));
  out.flush();  // at once
  EXPECT_EQ(out.buffered(), 0u);
}

// The writer thread's waits: a wake alone leaves its write waiting; once
// its starter has limited its waits, the write gives up after the limit,
// drops what the reader did not take, and every later write is dropped at
// once.
TEST_F(InterruptibleWait, AnotherThreadsWriteGivesUpOnlyOnceItOutlastsItsLimit) {
  Pipe pipe;
  ASSERT_TRUE(pipe.ok());
  fillPipe(pipe.fds[1]);
  StdOutput out(pipe.fds[1]);
  HelperThread writer;
  std::atomic<int> tid{0};
  std::atomic<bool> done{false};
  ASSERT_TRUE(writer.start([&] {
    tid.store(threadId());
    out.write(std::string(1 << 17, 'x'));
    out.write("later");
    out.flush();
    done.store(true);
  }));
  while (tid.load() == 0) std::this_thread::yield();
  ASSERT_TRUE(waitUntilInCall(::getpid(), tid.load(), SYS_write, "pipe:"));
  writer.wake();
  writer.wake();
  ASSERT_TRUE(waitUntilInCall(::getpid(), tid.load(), SYS_write, "pipe:"));
  EXPECT_FALSE(done.load());
  writer.limitWaits(50);
  while (!done.load()) {
    writer.wake();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  writer.join();
  EXPECT_EQ(out.buffered(), 0u);
  ::fcntl(pipe.fds[0], F_SETFL, O_NONBLOCK);
  std::string got = readAll(pipe.fds[0]);
  EXPECT_EQ(got, std::string(4096, '\0')) << "the pipe holds more than it was filled with";
}

}  // namespace
}  // namespace logsift::testing
