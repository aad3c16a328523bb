// The ends of a run as run control makes them: the failure report with the
// close-all after it, the break end, the key prompt and when it is skipped,
// the pause, and printer echo.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <regex>

#include "base/fatal_error.h"
#include "base/statement_line.h"
#include "platform/clock.h"
#include "rig/fault_file_system.h"
#include "rig/text_io_rig.h"
#include "runctl/run_control.h"
#include "textio/text_io.h"
#include "textio/text_out.h"

namespace logsift {
namespace {

using testing::FaultFileSystem;
using testing::FsOp;
using testing::ScratchDir;

// Runs short statement bodies under run control and compares the exact bytes on standard output,
// the scripted keyboard's record of calls and the files left in the scratch directory. Requests
// travel through the global g_run.pending: a test sets a bit there, and the next beginLine acts on
// it. Bodies passed to control.run have their failure or break turned into the final report, while
// the pause tests call beginLine directly and so see BreakEnd themselves. The recorder stands in
// for the printer and keeps the bytes echoed to it.
class EchoRecorder final : public EchoSink {
 public:
  void put(uint8_t byte) override { bytes.push_back(static_cast<char>(byte)); }
  std::string bytes;
};

// Run control over one run's text input and output, its files in a
// scratch directory.
struct ControlledIo {
  // The pending requests are global to the process, so they are cleared here; a bit left by an
  // earlier test would otherwise act at this test's first beginLine.
  explicit ControlledIo(RunFlags flags = {}) : control(text.io, flags) { g_run.pending.store(0); }

  // The console is flushed first, because stdoutBytes gives only what has already reached standard
  // output.
  std::string output() {
    text.console.flush();
    return text.stdoutBytes();
  }
  // Channel 0 makes no selection, so the line goes to whatever output is selected at the time.
  void print(const char* line, int channel = 0) {
    if (channel != 0) selectOutput(text.io, channel);
    text.printLine(line);
  }

  // Must stay declared before control, which is constructed from text.io and has to be destroyed
  // first.
  testing::TextIoRig text{testing::RigOptions::onDisk()};
  RunControl control;
};

std::string messageAt(const char* text, int line) {
  return std::string("\r\n") + text + " in line " + std::to_string(line) + " of module LOGSIFT  at address ";
}

// A match is 11 characters long: four digits, the colon, four digits and the line end. The tests
// that cut out the address with substr rely on that length.
const std::regex kAddress("[0-9A-F]{4}:[0-9A-F]{4}\r\n");

const std::string kPrompt = "\r\nHit any key to return to system";

TEST(RunEnds, PromptAfterFailureAndBreakOnlyWhenNeitherSideIsRedirected) {
  struct Case {
    RunFlags flags;
    bool prompted;
  };
  // The two flags cover every combination, and only the pair with both false expects a prompt.
  // With the inner loop over failure and break this makes eight runs.
  const Case cases[] = {{{false, false}, true}, {{true, false}, false}, {{false, true}, false}, {{true, true}, false}};
  for (const Case& c : cases) {
    for (bool isBreak : {false, true}) {
      ControlledIo rig(c.flags);
      // Of the four keys, a and b are to go with the discard, x answers the prompt and y is left
      // over, which shows that the prompt took one key and no more.
      rig.text.keyboard.type("ab");
      rig.text.keyboard.typeAhead(testing::chars("xy"));
      int code = rig.control.run([&] {
        beginLine(3);
        if (isBreak) {
          g_run.pending.fetch_or(kRequestBreak);
          beginLine(5);
        }
        fail(kFileNotFound);
      });
      EXPECT_EQ(code, 0);
      std::string out = rig.output();
      std::string head = isBreak ? "*Break*" : messageAt("File not found", 3);
      SCOPED_TRACE(out);
      ASSERT_EQ(out.substr(0, head.size()), head);
      std::string rest = out.substr(head.size());
      if (!isBreak) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(rest, m, kAddress));
        // The search could match further on; position 0 makes the address follow the message
        // directly.
        ASSERT_EQ(m.position(0), 0);
        rest = rest.substr(m.length(0));
      }
      if (c.prompted) {
        // Typed-ahead keys discarded, then exactly one key awaited; it is not shown.
        EXPECT_EQ(rest, kPrompt + "\r\n");
        const std::vector<std::string>& calls = rig.text.keyboard.calls();
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls.back(), "next");
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "next"), 1);
        EXPECT_EQ(calls[calls.size() - 2], "discard");
        ASSERT_EQ(rig.text.keyboard.keysLeft(), 1u);
        EXPECT_EQ(rig.text.keyboard.nextKey(), KeyEvent::pressed(Key{'y', 0}));
      } else {
        EXPECT_EQ(rest, "");
        EXPECT_EQ(std::count(rig.text.keyboard.calls().begin(), rig.text.keyboard.calls().end(), "next"), 0);
      }
    }
  }
}

TEST(RunEnds, BreakDiscardsTypeAheadBeforeWritingAndRunsNoStatementOfTheLine) {
  // With both sides redirected there is no prompt, so the single discard recorded below belongs to
  // the break itself.
  ControlledIo rig(RunFlags{true, true});
  rig.text.keyboard.type("a");
  bool ranLine = false;
  rig.control.run([&] {
    rig.print("done line");
    g_run.pending.fetch_or(kRequestBreak);
    beginLine(240);
    ranLine = true;
  });
  EXPECT_FALSE(ranLine);
  EXPECT_EQ(rig.text.keyboard.calls(), std::vector<std::string>{"discard"});
  // At the cursor: no line end before or after it.
  EXPECT_EQ(rig.output(), "done line\r\n*Break*");
}

// These flags do give a prompt after a failure or a break key. A key is ready, so a prompt made by
// mistake would show up as a "next" call.
TEST(RunEnds, EndRequestIsABreakWithoutPrompt) {
  ControlledIo rig(RunFlags{false, false});
  rig.text.keyboard.typeAhead({Key{'x', 0}});
  rig.control.run([&] {
    g_run.pending.fetch_or(kRequestEnd);
    beginLine(205);
  });
  EXPECT_EQ(rig.output(), "*Break*");
  EXPECT_EQ(std::count(rig.text.keyboard.calls().begin(), rig.text.keyboard.calls().end(), "next"), 0);
}

TEST(RunEnds, NormalEndWritesNothingAndClosesEveryChannel) {
  ControlledIo rig(RunFlags{false, false});
  rig.control.run([&] {
    // The body leaves the channel open on purpose: the closing at the normal end has to write the
    // line out.
    rig.text.io.channels.open(Str::constant("a.out"), 2, kModeOutput);
    rig.print("kept", 2);
  });
  EXPECT_EQ(rig.output(), "");
  EXPECT_TRUE(rig.text.channels.openChannels().empty());
  EXPECT_EQ(rig.text.dir->read("a.out"), "kept\r\n");
  EXPECT_TRUE(rig.text.keyboard.calls().empty());
}

TEST(RunEnds, FailureInTheCloseAllOfTheNormalEndIsReportedAtLine800WithThePrompt) {
  ControlledIo rig(RunFlags{false, false});
  // No byte fits into the file, yet the print does not fail: the short line is first written out
  // when the channel is closed, after the body has returned. The body starts no line, so the 800
  // in the report comes from the normal end.
  rig.text.fs.diskFullAfter(0, "/left.out");
  rig.text.keyboard.typeAhead({Key{'x', 0}});
  rig.control.run([&] {
    rig.text.io.channels.open(Str::constant("left.out"), 2, kModeOutput);
    rig.print("left open", 2);
  });
  std::string out = rig.output();
  std::string head = messageAt("Disk full", 800);
  ASSERT_EQ(out.substr(0, head.size()), head) << out;
  ASSERT_GE(out.size(), head.size() + 11);
  EXPECT_TRUE(std::regex_match(out.substr(head.size(), 11), kAddress));
  EXPECT_EQ(out.substr(head.size() + 11), kPrompt + "\r\n");
}

TEST(RunEnds, FailureDuringCloseAllIsReportedForTheCurrentLineAndCloseAllGoesOn) {
  ControlledIo rig(RunFlags{false, false});
  rig.text.fs.diskFullAfter(0, "/full.out");
  rig.text.keyboard.typeAhead({Key{'x', 0}});
  rig.control.run([&] {
    beginLine(105);
    rig.text.io.channels.open(Str::constant("full.out"), 2, kModeOutput);
    rig.text.io.channels.open(Str::constant("kept.out"), 3, kModeOutput);
    rig.print("lost", 2);
    rig.print("kept", 3);
    // Moves the current line on from 105, so both reports must name 120, the line of the failure,
    // and not the line that opened the channel.
    beginLine(120);
    fail(kInputPastEndOfFile);
  });
  std::string out = rig.output();
  SCOPED_TRACE(out);
  std::string first = messageAt("Input past end of file", 120);
  std::string second = messageAt("Disk full", 120);
  ASSERT_EQ(out.substr(0, first.size()), first);
  size_t at = out.find(second);
  ASSERT_NE(at, std::string::npos);
  // Only the address may stand between the two reports, which rules out a prompt after the first
  // one.
  EXPECT_TRUE(std::regex_match(out.substr(first.size(), at - first.size()), kAddress));
  std::string tail = out.substr(at + second.size());
  ASSERT_GE(tail.size(), 11u);
  EXPECT_TRUE(std::regex_match(tail.substr(0, 11), kAddress));
  EXPECT_EQ(tail.substr(11), kPrompt + "\r\n");  // the prompt once, at the very end
  EXPECT_EQ(rig.text.dir->read("kept.out"), "kept\r\n");
  EXPECT_EQ(rig.text.dir->read("full.out"), "");
  EXPECT_TRUE(rig.text.channels.openChannels().empty());
}

TEST(RunEnds, BreakWithFailingCloseReportsAfterBreakAndStillWritesTheOtherChannel) {
  ControlledIo rig(RunFlags{true, true});
  // The close of the input channel fails, and channel 2 must still be closed and its block written
  // afterwards.
  rig.text.fs.failNth(FsOp::Close, 1, EIO, "/in.log");
  rig.text.dir->write("in.log", "abc");
  rig.control.run([&] {
    beginLine(100);
    rig.text.io.channels.open(Str::constant("in.log"), 1, kModeInput);
    rig.text.io.channels.open(Str::constant("x.out"), 2, kModeOutput);
    rig.print("block", 2);
    g_run.pending.fetch_or(kRequestBreak);
    beginLine(205);
  });
  std::string out = rig.output();
  std::string expected = "*Break*" + messageAt("Path/File access error", 205);
  ASSERT_EQ(out.substr(0, expected.size()), expected) << out;
  // Matches all the remaining text, so nothing may follow the one report.
  EXPECT_TRUE(std::regex_match(out.substr(expected.size()), kAddress)) << out;
  EXPECT_EQ(rig.text.dir->read("x.out"), "block\r\n");
}

TEST(Pause, AnyKeyEndsItAndIsDiscarded) {
  ControlledIo rig;
  // The key comes at the third look.
  rig.text.keyboard.pause();
  rig.text.keyboard.pause();
  rig.text.keyboard.type("k");
  g_run.pending.fetch_or(kRequestPause);
  // Works outside control.run because run control takes requests for as long as it exists, not
  // only while a body runs.
  beginLine(240);
  EXPECT_EQ(currentLine(), 240);
  EXPECT_GE(rig.text.keyboard.polls(), 3);
  EXPECT_EQ(rig.text.keyboard.keysLeft(), 0u);
  EXPECT_EQ(rig.text.keyboard.calls(), std::vector<std::string>{"next"});
}

TEST(Pause, BreakKeyOnlyResumesAndASecondOneStops) {
  ControlledIo rig;
  // The break key at the second look.
  rig.text.keyboard.pause();
  rig.text.keyboard.postRequest(kRequestBreak);
  rig.text.keyboard.pause();
  g_run.pending.fetch_or(kRequestPause);
  EXPECT_NO_THROW(beginLine(240));
  // The break that ended the pause is used up; were its bit still set, the next line start would
  // stop the run.
  EXPECT_EQ(g_run.pending.load(), 0);
  g_run.pending.fetch_or(kRequestBreak);
  EXPECT_THROW(beginLine(250), BreakEnd);
}

// The first pause uses the script up to its pause request and must return normally. The second
// uses the rest, where the end request is not swallowed as a break key would be, but throws.
TEST(Pause, PauseKeyAgainResumesAndAnEndRequestStops) {
  ControlledIo rig;
  // The pause key again at the second look, and then the end request at
  // the second look of the next pause.
  rig.text.keyboard.pause();
  rig.text.keyboard.postRequest(kRequestPause);
  rig.text.keyboard.pause();
  rig.text.keyboard.pause();
  rig.text.keyboard.postRequest(kRequestEnd);
  rig.text.keyboard.pause();
  g_run.pending.fetch_or(kRequestPause);
  EXPECT_NO_THROW(beginLine(240));
  g_run.pending.fetch_or(kRequestPause);
  EXPECT_THROW(beginLine(250), BreakEnd);
}

TEST(PrinterEchoRequest, TogglesTheEchoOfConsoleOutput) {
  ControlledIo rig(RunFlags{true, true});
  EchoRecorder echo;
  // Setting the sink does not switch the echo on: "before" must be missing from its bytes.
  rig.control.setPrinterEcho(&echo);
  rig.print("before");
  g_run.pending.fetch_or(kRequestEcho);
  // The switch takes effect at this line start, not when the bit is set. Standard output receives
  // all three lines either way.
  beginLine(6);
  rig.print("echoed");
  g_run.pending.fetch_or(kRequestEcho);
  beginLine(7);
  rig.print("after");
  EXPECT_EQ(echo.bytes, "echoed\r\n");
  EXPECT_EQ(rig.output(), "before\r\nechoed\r\nafter\r\n");
}

}  // namespace
}  // namespace logsift
