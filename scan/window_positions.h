// The scan window's positions, for the statement-by-statement scan and
// every faster one. The window holds 200 characters of the log; a keyword
// hits where the window holds it padded (a space, the keyword, a space)
// from the match position on, the 100th character. So a keyword longer
// than 99 characters never hits, its padded form reaching past the window.
//
// A faster scan indexes the log from 0: the window whose match position
// is at index m holds the characters m - kBeforeMatch to m + kAfterMatch.
#pragma once
#include <cstddef>

namespace logsift {

inline constexpr size_t kWindowLength = 200;
inline constexpr size_t kMatchPosition = 100;  // counted from 1, as the window test takes it
inline constexpr size_t kBeforeMatch = kMatchPosition - 1;             // 99 characters before it
inline constexpr size_t kAfterMatch = kWindowLength - kMatchPosition;  // 100 after it
inline constexpr size_t kFromMatch = kAfterMatch + 1;                  // 101: it and those after it
inline constexpr size_t kLongestKeyword = kFromMatch - 2;              // 99: padded, it fills them

}  // namespace logsift
