// What a keyword list file does that its writer hardly meant: lines ended
// by a line feed alone, which the item rules run together into one
// keyword. Start-up says so on standard error before the run; the list is
// loaded by the rules all the same.
#pragma once
#include <string>
#include <string_view>

namespace logsift {

// Whether the list's data (up to the first end mark) hold a line feed
// with no carriage return before it.
bool linesRunTogether(std::string_view listBytes);

// The one line that says so of the file named `fileName`, with the fix;
// empty when the lines are ended as the rules want.
std::string mergedLinesWarning(std::string_view listBytes, std::string_view fileName);

}  // namespace logsift
