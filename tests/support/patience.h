// How long a test waits for an event the program reports before it calls
// the program wrong. Only a run that never gets there meets it: it lies
// far past what the slowest event takes under ThreadSanitizer on two CPUs
// that other work keeps busy.
#pragma once
#include <chrono>

namespace logsift::testing {

inline constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(120);

}  // namespace logsift::testing
