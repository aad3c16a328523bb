/*
 * Hands pending requests to the registered taker, or takes them itself when there is none.
 */
#include "base/run_requests.h"

#include "base/fatal_error.h"
#include "base/statement_line.h"
#include "platform/run_signals.h"

namespace logsift {

RunState g_run;

namespace {

RequestTaker* g_taker = nullptr;

}  // namespace

void setRequestTaker(RequestTaker* taker) { g_taker = taker; }

RequestTaker* requestTaker() { return g_taker; }

void serviceRequests() {
  if (g_taker != nullptr) {
    g_taker->takeRequests();
    return;
  }
  // Reads and clears in one step, so a request posted meanwhile stays pending instead of being
  // lost.
  uint8_t pending = g_run.pending.exchange(0);
  requestsTaken();
  if (pending & (kRequestBreak | kRequestEnd)) throw BreakEnd{};
}

}  // namespace logsift
