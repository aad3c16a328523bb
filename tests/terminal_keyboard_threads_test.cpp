// The keyboard watch on a pseudo-terminal: raw mode for its lifetime, the
// type-ahead, and the break, pause and echo keys turned into requests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/run_signals.h"
#include "platform/terminal_keyboard.h"
#include "support/blocked_call.h"
#include "support/caught_run_signals.h"

namespace logsift {
namespace {

constexpr uint8_t kBreak = 0x01, kPause = 0x02, kEcho = 0x04, kEnd = 0x08;

struct Pty {
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  void type(std::string_view bytes) const { ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  termios modes() const {
    termios t{};
    ::tcgetattr(slave, &t);
    return t;
  }
  int master = -1;
  int slave = -1;
};

// Reads keys until `count` characters have come; requests wake the reader.
std::string charactersOf(TerminalKeyboard& keyboard, size_t count) {
  std::string text;
  while (text.size() < count) {
    KeyEvent event = keyboard.nextKey();
    if (event.isEnded()) break;
    if (event.isWoken()) continue;
    text.push_back(static_cast<char>(event.key.ch));
  }
  return text;
}

class TerminalKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (pty.slave < 0) GTEST_SKIP() << "no pseudo-terminal";
  }
  Pty pty;
  std::atomic<uint8_t> pending{0};
  RequestFlags flags{&pending, kBreak, kPause, kEcho};
};

TEST_F(TerminalKeyboardTest, RawModeForItsLifetimeAndRestoredAfter) {
  termios before = pty.modes();
  ASSERT_TRUE(before.c_lflag & ICANON);
  {
    TerminalKeyboard keyboard(pty.slave, flags);
    termios raw = pty.modes();
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(raw.c_iflag & (IXON | ICRNL));
    EXPECT_EQ(raw.c_oflag, before.c_oflag);
  }
  termios after = pty.modes();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
}

TEST_F(TerminalKeyboardTest, ControlKeysBecomeRequestsOutsideTheEditorAndKeysInsideIt) {
  struct Case {
    bool editing;
    const char* typed;
    const char* keys;  // what reaches the type-ahead
    uint8_t requests;
  };
  const Case cases[] = {
      {false, "a\x03z", "az", kBreak},
      {false, "a\x13z", "az", kPause},
      {false, "a\x10z", "az", kEcho},
      {true, "a\x13\x10z", "a\x13\x10z", 0},
      {true, "a\x03z", "az", kBreak},
      {false, "\rq\x11\x1a", "\rq\x11\x1a", 0},
  };
  for (const Case& c : cases) {
    pending.store(0);
    TerminalKeyboard keyboard(pty.slave, flags);
    keyboard.setEditing(c.editing);
    pty.type(c.typed);
    EXPECT_EQ(charactersOf(keyboard, std::string_view(c.keys).size()), c.keys) << c.typed;
    EXPECT_EQ(pending.load(), c.requests) << c.typed;
    // With the keys taken, a reader waiting for more is woken for the request.
    if (c.requests != 0) {
      EXPECT_EQ(keyboard.nextKey(), KeyEvent::woken()) << c.typed;
    }
  }
}

// The watch's thread, found by its name.
int watchThread() {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == TerminalKeyboard::kWatchThreadName) return std::stoi(task.path().filename().string());
  }
  return -1;
}

TEST_F(TerminalKeyboardTest, DiscardDropsOnlyWhatWasTypedBefore) {
  TerminalKeyboard keyboard(pty.slave, flags);
  pty.type("abc");
  EXPECT_EQ(charactersOf(keyboard, 1), "a");
  // "bc" came in the one read that brought "a": they are all taken once
  // the watch waits for the terminal again.
  ASSERT_TRUE(testing::waitUntilInCall(::getpid(), watchThread(), SYS_poll));
  EXPECT_TRUE(keyboard.keyWaiting());
  keyboard.discardTypeAhead();
  EXPECT_FALSE(keyboard.keyWaiting());
  pty.type("d");
  EXPECT_EQ(charactersOf(keyboard, 1), "d");
}

TEST_F(TerminalKeyboardTest, ASignalRequestWakesAWaitingReader) {
  testing::CaughtRunSignals caught(pending, kBreak, kEnd);
  TerminalKeyboard keyboard(pty.slave, flags);
  int reader = testing::threadId();
  std::thread sender([reader] {
    EXPECT_TRUE(testing::waitUntilInCall(::getpid(), reader, SYS_futex));  // waiting for a key
    ::kill(::getpid(), SIGTERM);
  });
  KeyEvent event = keyboard.nextKey();
  sender.join();
  EXPECT_EQ(event, KeyEvent::woken());
  EXPECT_EQ(pending.load(), kEnd);
}

// When no watch thread can be had, the run's thread reads the terminal as
// it asks for keys; Ctrl+C stays the terminal's one signal key, so that it
// reaches the run whatever it does, and Ctrl+Z stays a character.
TEST_F(TerminalKeyboardTest, WithoutAWatchThreadTheRunsThreadReadsTheKeys) {
  termios before = pty.modes();
  testing::CaughtRunSignals caught(pending, kBreak, kEnd);
  {
    TerminalKeyboard keyboard(pty.slave, flags, false);
    EXPECT_FALSE(keyboard.watched());
    termios modes = pty.modes();
    EXPECT_FALSE(modes.c_lflag & (ICANON | ECHO));
    EXPECT_TRUE(modes.c_lflag & ISIG);
    EXPECT_EQ(modes.c_cc[VINTR], 0x03);
    EXPECT_EQ(modes.c_cc[VSUSP], _POSIX_VDISABLE);
    EXPECT_EQ(modes.c_cc[VQUIT], _POSIX_VDISABLE);
    EXPECT_FALSE(modes.c_iflag & (IXON | ICRNL));

    EXPECT_FALSE(keyboard.keyWaiting());
    pty.type("a\x1b[Dz\x1a\x13");
    EXPECT_TRUE(keyboard.keyWaiting());
    EXPECT_EQ(keyboard.nextKey(), KeyEvent::pressed(Key{'a', 0}));
    EXPECT_EQ(keyboard.nextKey(), KeyEvent::pressed(Key{0, keycode::kLeft}));
    EXPECT_EQ(keyboard.nextKey(), KeyEvent::pressed(Key{'z', 0}));
    EXPECT_EQ(keyboard.nextKey(), KeyEvent::pressed(Key{0x1A, 0}));
    EXPECT_EQ(keyboard.nextKey(), KeyEvent::woken());  // Ctrl+S: the pause request
    EXPECT_EQ(pending.load(), kPause);

    // A signal's request wakes the thread out of its wait for a key.
    pending.store(0);
    int self = testing::threadId();
    std::thread sender([&] {
      EXPECT_TRUE(testing::waitUntilInCall(::getpid(), self, SYS_poll));
      ::kill(::getpid(), SIGTERM);
    });
    EXPECT_EQ(keyboard.nextKey(), KeyEvent::woken());
    sender.join();
    EXPECT_EQ(pending.load(), kEnd);
  }
  termios after = pty.modes();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cc[VSUSP], before.c_cc[VSUSP]);
}

TEST_F(TerminalKeyboardTest, TheTerminalGoneEndsTheKeys) {
  TerminalKeyboard keyboard(pty.slave, flags);
  pty.type("k");
  EXPECT_EQ(charactersOf(keyboard, 1), "k");
  ::close(pty.master);
  pty.master = -1;
  EXPECT_EQ(keyboard.nextKey(), KeyEvent::ended());
}

}  // namespace
}  // namespace logsift
