// Small helpers for the tests of the channels' operations: the bytes they
// take, and the failure number they raise.
#pragma once
#include <cstddef>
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

// `n` letters from `seed` on, round the alphabet: data whose every offset
// is told from its neighbours'.
inline std::string bytesOf(size_t n, char seed = 'a') {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(seed + static_cast<char>(i % 26)));
  return s;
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
