// The glyphs of code page 437, the display's character set, as Unicode:
// how a display cell's byte looks on a UTF-8 terminal.
#pragma once
#include <cstdint>
#include <string_view>

namespace logsift {

// The code point shown for a cell byte; 0x00 and 0xFF show as a blank.
char32_t cp437CodePoint(uint8_t byte);
// The same glyph as UTF-8 bytes (1 to 3 of them).
std::string_view cp437Utf8(uint8_t byte);

}  // namespace logsift
