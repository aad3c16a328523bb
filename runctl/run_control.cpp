#include "runctl/run_control.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <system_error>
#include <thread>

#include "base/messages.h"
#include "base/statement_line.h"
#include "platform/run_signals.h"

namespace logsift {

namespace {

// Long enough for a key still bouncing from the last input to arrive, so
// that the prompt waits for a key pressed after it appeared.
constexpr auto kPromptSettle = std::chrono::milliseconds(250);
constexpr auto kPausePoll = std::chrono::milliseconds(5);

}  // namespace

void installBreakSignals() {
  installRunSignals(g_run.pending, kRequestBreak, kRequestEnd, kRequestRedraw, kRequestStop);
}

size_t formatFailure(const FatalError& error, char (&out)[kFailureMessageRoom]) {
  std::string_view text = messageText(error.number);
  int n = std::snprintf(out, sizeof out, "\r\n%.*s in line %u of module %.*s at address %04X:%04X\r\n",
                        static_cast<int>(text.size()), text.data(), static_cast<unsigned>(error.line),
                        static_cast<int>(kModuleName.size()), kModuleName.data(), (error.address >> 16) & 0xFFFF,
                        error.address & 0xFFFF);
  return n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof out - 1);
}

bool isLackOfResources(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return true;
  const auto* system = dynamic_cast<const std::system_error*>(&e);
  return system != nullptr && (system->code() == std::errc::resource_unavailable_try_again ||
                               system->code() == std::errc::not_enough_memory);
}

RunControl::RunControl(TextIo& io, RunFlags flags) : io_(io), flags_(flags) { setRequestTaker(this); }

RunControl::~RunControl() {
  if (requestTaker() == this) setRequestTaker(nullptr);
}

void RunControl::toggleEcho() {
  printerEcho_ = !printerEcho_;
  io_.console.setEcho(printerEcho_ ? echoSink_ : nullptr);
}

// Requests arrive as bits; an echo request is taken first, then an end or
// break ends the run before any statement of the line, then a pause holds it.
void RunControl::takeRequests() {
  for (;;) {
    uint8_t pending = g_run.pending.exchange(0, std::memory_order_acq_rel);
    if (pending == 0) return;
    requestsTaken();
    if (pending & kRequestEcho) toggleEcho();
    if (pending & kRequestEnd) endRequested_ = true;
    if (pending & (kRequestBreak | kRequestEnd)) {
      paused_ = false;
      throw BreakEnd{};
    }
    takeTerminalRequests(pending);
    if (pending & kRequestPause) {
      paused_ = !paused_;
      if (paused_) waitWhilePaused();
    }
  }
}

// Before the run stops the terminal is handed back as at its end; when it
// goes on, or the terminal's size has changed, it is taken again and the
// whole display drawn from the model.
void RunControl::takeTerminalRequests(uint8_t pending) {
  if (pending & kRequestStop) {
    io_.console.releaseTerminal();
    io_.keyboard.releaseTerminal();
    stopProcess();
    // The continue's own request is this one.
    g_run.pending.fetch_and(static_cast<uint8_t>(~kRequestRedraw));
    pending |= kRequestRedraw;
  }
  if (pending & kRequestRedraw) {
    io_.keyboard.retakeTerminal();
    io_.console.redrawTerminal();
  }
}

// On the display the cursor is shown while the run is held: the program
// waits for a key, as it does for the answer and at the key prompt.
void RunControl::waitWhilePaused() {
  io_.console.showTypingCursor(false);
  io_.console.flush();
  g_run.paused.store(true);
  struct Resumed {
    ConsoleOut& console;
    ~Resumed() {
      console.hideCursor();
      g_run.paused.store(false);
    }
  } resumed{io_.console};
  while (paused_) {
    uint8_t pending = g_run.pending.exchange(0, std::memory_order_acq_rel);
    if (pending != 0) requestsTaken();
    if (pending & kRequestEcho) toggleEcho();
    takeTerminalRequests(pending);
    if (pending & kRequestEnd) {
      paused_ = false;
      endRequested_ = true;
      throw BreakEnd{};
    }
    // The break key during a pause only ends the pause.
    if (pending & (kRequestBreak | kRequestPause)) {
      paused_ = false;
      break;
    }
    if (io_.keyboard.keyWaiting()) {
      io_.keyboard.nextKey();  // ends the pause and is discarded
      paused_ = false;
      break;
    }
    std::this_thread::sleep_for(kPausePoll);
  }
}

int RunControl::run(const std::function<void()>& sequence) {
  bool failed = false;
  bool broke = false;
  try {
    beginLine(kFirstLine);
    sequence();
    beginLine(kNormalEndLine);
    failed = closeAllReporting(broke);
    if (broke) throw BreakEnd{};
  } catch (const FatalError& error) {
    reportFailure(error);
    closeAllReporting(broke);
    failed = true;
  } catch (const std::exception& e) {
    if (!isLackOfResources(e)) throw;
    reportFailure(failureAtCaller(kOutOfMemory));
    closeAllReporting(broke);
    failed = true;
  } catch (const BreakEnd&) {
    breakEnd();
    closeAllReporting(broke);
    failed = true;
  }
  if (failed) keyPrompt();
  handBackTerminal();
  return 0;
}

// Requests that came too late for the run: an end asked for now is not
// held up by a stalled standard output, and a resize up to the last moment
// still leaves the model's screen. One that comes while the end writes
// (a write it cuts short keeps its bytes) is drawn, and the terminal
// handed back again.
void RunControl::handBackTerminal() {
  for (;;) {
    uint8_t late = g_run.pending.exchange(0);
    requestsTaken();
    if (late & (kRequestBreak | kRequestEnd)) io_.console.limitWaits();
    if (late & kRequestRedraw) io_.console.redrawTerminal();
    io_.console.flush();
    io_.console.restoreTerminal();
    if ((g_run.pending.load() & kRequestRedraw) == 0) return;
  }
}

// Takes no memory: the failure may be that there is none.
void RunControl::reportFailure(const FatalError& error) {
  io_.channels.clearCurrent();
  char text[kFailureMessageRoom];
  io_.console.writeRaw(std::string_view(text, formatFailure(error, text)));
}

// From here on the end does not wait for a reader that has stopped reading.
void RunControl::breakEnd() {
  io_.console.limitWaits();
  io_.channels.limitWaits();
  io_.channels.clearCurrent();
  io_.keyboard.setEditing(false);  // a break may leave the line editor midway
  io_.keyboard.discardTypeAhead();
  io_.console.writeRaw("*Break*");
}

// A failure while a buffer is written out at the end is reported like any
// other, for the line that was current; the close-all goes on with the
// remaining channels. A break taken while a write waited leaves that
// channel closed with what its file took; `broke` tells of it.
bool RunControl::closeAllReporting(bool& broke) {
  bool failed = false;
  for (int channel : io_.channels.openChannels()) {
    try {
      io_.channels.close(channel);
    } catch (const FatalError& error) {
      reportFailure(error);
      failed = true;
    } catch (const BreakEnd&) {
      broke = true;
      io_.console.limitWaits();
      io_.channels.limitWaits();
    }
  }
  return failed;
}

// The cursor appears once the prompt takes its key: keys typed before then
// are discarded.
void RunControl::keyPrompt() {
  if (flags_.inputRedirected || flags_.outputRedirected || endRequested_) return;
  io_.console.hideCursor();
  io_.console.writeRaw("\r\nHit any key to return to system");
  io_.console.flush();
  std::this_thread::sleep_for(kPromptSettle);
  io_.keyboard.discardTypeAhead();
  // Break, pause and echo keys typed before the prompt are type-ahead too;
  // an end request stands.
  uint8_t early = g_run.pending.exchange(0);
  takeTerminalRequests(early);
  if (early & kRequestEnd) return;
  io_.console.showTypingCursor(false);
  io_.console.flush();
  for (;;) {
    if (!io_.keyboard.nextKey().isWoken()) break;
    // A break, pause or echo key is the awaited keystroke as well; a resize
    // or a stop of the terminal is not.
    uint8_t pending = g_run.pending.exchange(0);
    takeTerminalRequests(pending);
    if (pending & ~(kRequestRedraw | kRequestStop)) break;
  }
  io_.console.hideCursor();
  io_.console.writeRaw("\r\n");
}

}  // namespace logsift
