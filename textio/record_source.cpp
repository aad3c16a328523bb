/*
 * Passes reads on to the file system by descriptor; no position is kept here.
 */
#include "textio/record_source.h"

#include <cerrno>

namespace logsift {

// ESPIPE is also what seeking on a pipe gives.
IoResult RecordSource::readAt(uint8_t*, size_t, uint64_t) const { return IoResult{-1, ESPIPE}; }

IoResult StreamSource::read(uint8_t* dst, size_t count) { return fs_.read(fd_, dst, count); }

bool StreamSource::mayWait() const { return !fs_.readReady(fd_); }

IoResult PlainFileSource::readAt(uint8_t* dst, size_t count, uint64_t offset) const {
  return fs_.readAt(fd_, dst, count, offset);
}

}  // namespace logsift
