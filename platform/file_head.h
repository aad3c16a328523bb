// The first bytes of a regular file, read without waiting: for what
// start-up looks at before the run, which must neither hang on a FIFO or
// a device nor take bytes that the run will read.
#pragma once
#include <cstddef>
#include <optional>
#include <string>

namespace logsift {

// At most `limit` bytes from the start of the regular file at `path`, of
// the size it has when opened;
// nullopt when it is missing, unreadable, or not a regular file (a FIFO,
// a device, a directory). The open does not wait for a FIFO's writer.
std::optional<std::string> readRegularFileHead(const std::string& path, size_t limit);

}  // namespace logsift
