/*
 * Writes a note piece by piece until nothing is left; a failed, interrupted or zero-length write
 * ends it with false.
 */
#include <unistd.h>

#include "platform/error_note.h"
#include "platform/run_signals.h"

namespace logsift {

bool writeNote(int fd, std::string_view text) {
  while (!text.empty()) {
    long n = waitInterruptibly([&] { return ::write(fd, text.data(), text.size()); });
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace logsift
