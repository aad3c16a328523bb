// The message catalogue: failure number to message text.
#pragma once
#include <string_view>

namespace logsift {

// "Unprintable error" for 255 and for every number without an entry.
std::string_view messageText(int number);

inline constexpr std::string_view kModuleName = "LOGSIFT ";  // always 8 characters

}  // namespace logsift
