// The run's signals (SIGINT, SIGTERM, SIGHUP) caught as run requests for a
// test's scope, and given back their default actions at its end, however
// the test leaves it.
#pragma once
#include <atomic>
#include <csignal>
#include <cstdint>

#include "platform/run_signals.h"

namespace logsift::testing {

class CaughtRunSignals {
 public:
  CaughtRunSignals(std::atomic<uint8_t>& pending, uint8_t interruptBit, uint8_t endBit) {
    installRunSignals(pending, interruptBit, endBit);
  }
  ~CaughtRunSignals() {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) std::signal(sig, SIG_DFL);
  }
  CaughtRunSignals(const CaughtRunSignals&) = delete;
  CaughtRunSignals& operator=(const CaughtRunSignals&) = delete;
};

}  // namespace logsift::testing
