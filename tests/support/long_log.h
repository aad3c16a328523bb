// A log that takes the scan a long time, with a hit of the keyword "ERR"
// on every third line, and the check that an extract holds whole blocks.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace logsift::testing {

inline constexpr std::string_view kLongLogKeyword = "ERR";

std::string longLog(size_t bytes);

// A log of about `bytes` of the same lines with a hit of ERR on every
// `every`-th line (longLog's is every third).
std::string logWithHits(size_t bytes, int every);

// The number of whole hit blocks of `keyword` the text consists of, or -1
// when it is anything else (a cut block, stray bytes).
long wholeBlocks(std::string_view text, std::string_view keyword);

// How many hit blocks of `keyword` the text holds anywhere.
long blockHeads(std::string_view text, std::string_view keyword);

}  // namespace logsift::testing
