// Redirected standard input as keys: each byte the key of its own code,
// a zero byte a key of its own kind, the end of the input the end of the
// keys, and a wait for a byte woken by a run request.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <string>
#include <thread>

#include "platform/run_signals.h"
#include "platform/std_streams.h"
#include "support/blocked_call.h"
#include "support/caught_run_signals.h"
#include "support/pipe.h"

namespace logsift {
namespace {

using testing::Pipe;

TEST(StreamKeyboard, EachByteIsAKeyOfItsCodeAndAZeroByteAKeyOfItsOwn) {
  Pipe input;
  ASSERT_TRUE(input.ok());
  ASSERT_TRUE(input.write(std::string("a\0\xff\r", 4)));
  input.closeWriter();
  StreamKeyboard keyboard(input.fds[0]);
  EXPECT_TRUE(keyboard.keyWaiting());
  const KeyEvent expected[] = {
      KeyEvent::pressed(Key{'a', 0}),
      KeyEvent::pressed(Key::ofZeroByte()),
      KeyEvent::pressed(Key{0xFF, 0}),
      KeyEvent::pressed(Key{'\r', 0}),
      KeyEvent::ended(),
      KeyEvent::ended(),  // the end stays
  };
  for (const KeyEvent& want : expected) EXPECT_EQ(keyboard.nextKey(), want);
  EXPECT_FALSE(keyboard.keyWaiting());
  // The zero byte is a character of its own, not a key without one.
  EXPECT_FALSE(Key::ofZeroByte().extended());
  EXPECT_NE(Key::ofZeroByte(), (Key{0, 0}));
  EXPECT_TRUE((Key{0, 0x4B}).extended());
}

TEST(StreamKeyboard, ARequestWakesAWaitForAByte) {
  Pipe input;
  ASSERT_TRUE(input.ok());
  std::atomic<uint8_t> pending{0};
  constexpr uint8_t kBreak = 0x01, kEnd = 0x08;
  testing::CaughtRunSignals caught(pending, kBreak, kEnd);
  StreamKeyboard keyboard(input.fds[0]);
  int reader = testing::threadId();
  std::thread sender([reader] {
    EXPECT_TRUE(testing::waitUntilInCall(::getpid(), reader, SYS_read, "pipe:"));
    ::kill(::getpid(), SIGTERM);
  });
  KeyEvent event = keyboard.nextKey();
  sender.join();
  EXPECT_EQ(event, KeyEvent::woken());
  EXPECT_EQ(pending.exchange(0), kEnd);
  requestsTaken();
  // The request taken, the byte that comes next is the next key.
  ASSERT_TRUE(input.write("x"));
  EXPECT_EQ(keyboard.nextKey(), KeyEvent::pressed(Key{'x', 0}));
}

}  // namespace
}  // namespace logsift
