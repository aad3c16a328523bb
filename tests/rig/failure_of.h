// Small helpers for tests of operations that fail with a number.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "base/fatal_error.h"
#include "runctl/run_control.h"

namespace logsift::testing {

inline std::span<const uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The failure number an action raises, or nothing when it completes.
inline std::optional<int> failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const FatalError& e) {
    return e.number;
  }
  return std::nullopt;
}

// The failure message as the run frame writes it.
inline std::string failureMessage(const FatalError& error) {
  char text[kFailureMessageRoom];
  return std::string(text, formatFailure(error, text));
}

}  // namespace logsift::testing
