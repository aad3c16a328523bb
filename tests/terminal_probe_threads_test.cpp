/*
 * Runs the terminal size, cursor query, restore and width warning functions against a
 * pseudo-terminal whose master side the test holds: what they write to the slave is read from the
 * master, and bytes written to the master arrive as typed input. In the answered query a second
 * thread plays the terminal while the test's own thread waits in the call. Pipes serve as
 * descriptors that are no terminal, and the report parser and the width warning are tested on
 * plain values.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/terminal_posix.h"

namespace logsift {
namespace {

using namespace std::chrono_literals;

// A pseudo terminal of 30 rows and 100 columns; the test plays the
// terminal on the master side.
class Pty {
 public:
  Pty() {
    winsize ws{};
    ws.ws_row = 30;
    ws.ws_col = 100;
    // On failure both descriptors are -1, which the tests catch by asserting on slave() before
    // they use the pair.
    if (::openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) master_ = slave_ = -1;
  }
  ~Pty() {
    ::close(master_);
    ::close(slave_);
  }
  int master() const { return master_; }
  int slave() const { return slave_; }
  // What the program wrote to the terminal up to and including `want`.
  std::string readMasterUntil(std::string_view want, std::chrono::milliseconds timeout = 30s) const {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    pollfd p{master_, POLLIN, 0};
    // The search covers all bytes so far, so a sequence split over two reads is still found. On
    // timeout the partial text is returned and the caller's comparison fails.
    while (got.find(want) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      // Short polls let the deadline be checked while the terminal is silent.
      if (::poll(&p, 1, 20) <= 0) continue;
      char buffer[256];
      ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }
  // What the program wrote to the terminal within `wait`.
  std::string readMaster(std::chrono::milliseconds wait) const {
    std::string got;
    pollfd p{master_, POLLIN, 0};
    while (::poll(&p, 1, static_cast<int>(wait.count())) > 0) {
      char buffer[256];
      ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
      // Once something has come, 20 ms of silence ends the reading; the full wait applies only to
      // the first bytes.
      wait = 20ms;
    }
    return got;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

bool sameMode(const termios& a, const termios& b) {
  // VMIN and VTIME govern reads outside canonical mode, so a query that changes them must put them
  // back too.
  return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

TEST(TerminalSize, FromTheTerminalOrNothing) {
  Pty pty;
  ASSERT_GE(pty.slave(), 0);
  TerminalSize size = terminalSize(pty.slave());
  EXPECT_EQ(size.rows, 30);
  EXPECT_EQ(size.columns, 100);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  size = terminalSize(pipeFds[1]);
  EXPECT_EQ(size.rows, 0);
  EXPECT_EQ(size.columns, 0);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

TEST(CursorReport, ParsesTheFirstWholeReport) {
  struct Case {
    std::string bytes;
    std::optional<std::pair<int, int>> want;
  };
  // Typed text or another sequence before the report is skipped. No position comes from a report
  // without its final R, its row or its column, nor from row 0, since rows count from 1.
  const Case cases[] = {
      {"\x1b[12;5R", std::pair{12, 5}},
      {"typed\x1b[3;80R", std::pair{3, 80}},
      {"\x1b[?1;2c\x1b[4;4R", std::pair{4, 4}},
      {"\x1b[12;5", std::nullopt},
      {"\x1b[;5R", std::nullopt},
      {"\x1b[0;5R", std::nullopt},
      {"\x1b[12R", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::optional<CursorPosition> got = parseCursorReport(c.bytes);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(got->row, c.want->first);
      EXPECT_EQ(got->column, c.want->second);
    }
  }
}

// The terminal's side: answers the question, late or never.
void answerWith(const Pty& pty, std::string answer, std::string& asked) {
  asked = pty.readMasterUntil("\x1b[6n");
  if (!answer.empty()) {
    // Split in two, as a slow link may deliver it.
    ssize_t n = ::write(pty.master(), answer.data(), 3);
    std::this_thread::sleep_for(10ms);
    // For "\x1b[12;5R" the first write ends after the 1, so the query must keep reading until
    // "2;5R" completes the report. A non-empty answer needs at least three bytes.
    n += ::write(pty.master(), answer.data() + 3, answer.size() - 3);
    (void)n;
  }
}

TEST(CursorQuery, AsksTheTerminalAndPutsItsModeBack) {
  struct Case {
    const char* what;
    std::string answer;
    std::optional<std::pair<int, int>> want;
    bool writeOnlyOutput;  // standard output opened for writing only
  };
  const Case cases[] = {
      {"an answer", "\x1b[12;5R", std::pair{12, 5}, false},
      {"an answer read through standard input", "\x1b[30;1R", std::pair{30, 1}, true},
      {"no answer", "", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pty pty;
    ASSERT_GE(pty.slave(), 0);
    int out = pty.slave();
    // The same terminal opened again, but unreadable through this descriptor: the answer can only
    // come through the slave passed as input.
    if (c.writeOnlyOutput) out = ::open(::ttyname(pty.slave()), O_WRONLY | O_NOCTTY);
    ASSERT_GE(out, 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(pty.slave(), &before), 0);
    std::string asked;
    std::thread terminal(answerWith, std::cref(pty), c.answer, std::ref(asked));
    // An answer that comes ends the wait at once, however long it may be.
    std::optional<CursorPosition> got = queryCursorPosition(out, pty.slave(), c.answer.empty() ? 300ms : 60s);
    // The join comes before `asked` is read, which the thread writes, and before any assertion
    // that could leave the test with the thread still joinable.
    terminal.join();
    EXPECT_EQ(asked, "\x1b[6n");
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(got->row, c.want->first);
      EXPECT_EQ(got->column, c.want->second);
    }
    termios after{};
    ASSERT_EQ(::tcgetattr(pty.slave(), &after), 0);
    EXPECT_TRUE(sameMode(before, after));
    // The answer was not echoed back to the screen.
    EXPECT_EQ(pty.readMaster(50ms), "");
    if (out != pty.slave()) ::close(out);
  }
}

TEST(CursorQuery, KeysTypedAheadAreNotSwallowed) {
  Pty pty;
  ASSERT_GE(pty.slave(), 0);
  ASSERT_EQ(::write(pty.master(), "app.log\n", 8), 8);
  // Taking the echo off the master here leaves only the query's own output for the later check.
  EXPECT_NE(pty.readMasterUntil("app.log\r\n").find("app.log\r\n"), std::string::npos);  // the echo of the typing
  EXPECT_FALSE(queryCursorPosition(pty.slave(), pty.slave(), 300ms).has_value());
  EXPECT_EQ(pty.readMaster(50ms), "");  // nothing asked
  char buffer[32];
  // The terminal is in canonical mode, so one read gives the whole line with its newline.
  ssize_t n = ::read(pty.slave(), buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(std::max<ssize_t>(n, 0))), "app.log\n");
}

TEST(CursorQuery, NotATerminal) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  EXPECT_FALSE(queryCursorPosition(pipeFds[1], pipeFds[0], 50ms).has_value());
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

TEST(TerminalRestore, TheArmedTerminalIsPutBackOnce) {
  Pty pty;
  ASSERT_GE(pty.slave(), 0);
  armTerminalRestore(pty.slave());
  restoreArmedTerminal();
  restoreArmedTerminal();
  // A second restore that wrote anything would make this text longer than one sequence.
  EXPECT_EQ(pty.readMaster(100ms), terminalRestoreSequence());
}

TEST(NarrowTerminal, OneWarningLineOnlyBelowTheDisplayWidth) {
  struct Case {
    int columns;
    bool warns;
  };
  // 79 and 80 sit on either side of the limit; 0, the width reported for a descriptor that is no
  // terminal, gives no warning.
  const Case cases[] = {{60, true}, {79, true}, {80, false}, {132, false}, {0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    std::string warning = narrowTerminalWarning(c.columns, 80);
    EXPECT_EQ(!warning.empty(), c.warns);
    if (c.warns) {
      // The first newline is also the last character, so the warning is exactly one line.
      EXPECT_EQ(warning.find('\n'), warning.size() - 1);
      EXPECT_NE(warning.find(std::to_string(c.columns)), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace logsift
