// The keyboard line editor: the operator types and edits one line.
#pragma once
#include <cstdint>
#include <vector>

#include "textio/text_io.h"

namespace logsift {

// Returns the typed line (0 to 255 characters) when Enter is pressed.
std::vector<uint8_t> editLine(TextIo& io);

}  // namespace logsift
