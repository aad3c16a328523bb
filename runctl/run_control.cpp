#include "runctl/run_control.h"

#include <csignal>
#include <cstdio>
#include <thread>

#include "runctl/messages.h"
#include "runctl/statement_line.h"

namespace logsift {

namespace {

RunControl* g_active = nullptr;

void onBreakSignal(int) { g_line.pending.fetch_or(kRequestBreak, std::memory_order_relaxed); }

}  // namespace

void serviceRequests() {
  if (g_active != nullptr) {
    g_active->serviceRequests();
  } else if (g_line.pending.exchange(0) & kRequestBreak) {
    throw BreakEnd{};
  }
}

void installBreakSignals() {
  struct sigaction sa{};
  sa.sa_handler = onBreakSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
}

std::string failureMessage(const FatalError& error) {
  char address[16];
  std::snprintf(address, sizeof address, "%04X:%04X", (error.address >> 16) & 0xFFFF, error.address & 0xFFFF);
  std::string text = "\r\n";
  text += messageText(error.number);
  text += " in line " + std::to_string(error.line) + " of module ";
  text += kModuleName;
  text += " at address ";
  text += address;
  text += "\r\n";
  return text;
}

RunControl::RunControl(TextIo& io, RunFlags flags) : io_(io), flags_(flags) { g_active = this; }

RunControl::~RunControl() {
  if (g_active == this) g_active = nullptr;
}

void RunControl::serviceRequests() {
  for (;;) {
    uint8_t pending = g_line.pending.exchange(0, std::memory_order_acq_rel);
    if (pending == 0) return;
    if (pending & kRequestEcho) {
      printerEcho_ = !printerEcho_;
      io_.console.setEcho(printerEcho_ ? echoSink_ : nullptr);
    }
    if (pending & kRequestBreak) {
      paused_ = false;
      throw BreakEnd{};
    }
    if (pending & kRequestPause) {
      paused_ = !paused_;
      if (paused_) waitWhilePaused();
    }
  }
}

void RunControl::waitWhilePaused() {
  io_.console.flush();
  while (paused_) {
    uint8_t pending = g_line.pending.exchange(0, std::memory_order_acq_rel);
    // A break during a pause only resumes the run.
    if (pending & (kRequestBreak | kRequestPause)) {
      paused_ = false;
      break;
    }
    if (pending & kRequestEcho) {
      printerEcho_ = !printerEcho_;
      io_.console.setEcho(printerEcho_ ? echoSink_ : nullptr);
    }
    if (io_.keyboard.keyWaiting()) {
      io_.keyboard.nextKey();
      paused_ = false;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int RunControl::run(const std::function<void()>& sequence) {
  try {
    beginLine(1);
    sequence();
    // Line 800: the normal end.
    beginLine(800);
    closeAllReporting();
    io_.console.flush();
    return 0;
  } catch (const FatalError& error) {
    reportFailure(error);
  } catch (const BreakEnd&) {
    breakEnd();
  }
  closeAllReporting();
  keyPrompt();
  io_.console.flush();
  return 0;
}

void RunControl::reportFailure(const FatalError& error) {
  io_.channels.clearCurrent();
  io_.console.writeRaw(failureMessage(error));
}

void RunControl::breakEnd() {
  io_.channels.clearCurrent();
  io_.keyboard.discardTypeAhead();
  io_.console.writeRaw("*Break*");
}

// A failure while a buffer is written out at the end is reported like any
// other; the close-all goes on with the remaining channels.
void RunControl::closeAllReporting() {
  for (int channel : io_.channels.openChannels()) {
    try {
      io_.channels.close(channel);
    } catch (const FatalError& error) {
      reportFailure(error);
    }
  }
}

void RunControl::keyPrompt() {
  if (flags_.inputRedirected || flags_.outputRedirected) return;
  io_.console.writeRaw("\r\nHit any key to return to system");
  io_.console.flush();
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  io_.keyboard.discardTypeAhead();
  for (;;) {
    std::optional<Key> key = io_.keyboard.nextKey();
    if (!key || key->ch != 0 || key->scan != 0) break;
    g_line.pending.store(0);
  }
  io_.console.writeRaw("\r\n");
}

}  // namespace logsift
