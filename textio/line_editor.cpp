#include "textio/line_editor.h"

#include "runctl/fatal_error.h"
#include "runctl/statement_line.h"

namespace logsift {

namespace {
constexpr size_t kMaxLine = 255;
}

std::vector<uint8_t> editLine(TextIo& io) {
  std::vector<uint8_t> line;
  io.console.showTypingCursor(false);
  io.console.flush();
  io.keyboard.setEditing(true);
  for (;;) {
    std::optional<Key> key = io.keyboard.nextKey();
    if (!key) fail(62);
    if (g_line.pending.load(std::memory_order_relaxed) != 0) serviceRequests();
    if (key->ch == 0 && key->scan == 0) continue;
    uint8_t c = key->ch;
    if (c == '\r') break;
    if (c == 0x03) throw BreakEnd{};
    if (c == '\n') continue;
    if (c == 0x08) {
      if (!line.empty()) line.pop_back();
      continue;
    }
    if (line.size() >= kMaxLine) {
      io.console.writeByte(0x07);
      continue;
    }
    line.push_back(c);
  }
  io.keyboard.setEditing(false);
  io.console.hideCursor();
  if (io.console.redirected()) {
    for (uint8_t c : line) io.console.writeByte(c);
  } else {
    for (uint8_t c : line) io.console.writeByte(c);
  }
  return line;
}

}  // namespace logsift
