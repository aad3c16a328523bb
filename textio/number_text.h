// The text of a single-precision value: sign character and digits form.
#pragma once
#include <string>

namespace logsift {

// Sign (space or "-") and the digits form, without the trailing space.
std::string formatNumber(float value);

}  // namespace logsift
