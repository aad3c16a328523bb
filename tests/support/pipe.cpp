/*
 * Wraps a pipe for use within one process, and fills a pipe so that the next write blocks.
 */
#include "support/pipe.h"

#include <fcntl.h>
#include <unistd.h>

namespace logsift::testing {

Pipe::Pipe() {
  if (::pipe2(fds, O_CLOEXEC) != 0) fds[0] = fds[1] = -1;
}

Pipe::~Pipe() {
  for (int fd : fds)
    if (fd >= 0) ::close(fd);
}

bool Pipe::write(std::string_view bytes) const {
  return ::write(fds[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

void Pipe::closeWriter() {
  ::close(fds[1]);
  // Keeps the destructor from closing a number that may belong to another file by then.
  fds[1] = -1;
}

std::string Pipe::drain(size_t count) const {
  std::string got;
  char buffer[8192];
  // Reads whole buffers, so the result may be longer than count.
  while (got.size() < count) {
    ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

void fillPipe(int writeFd) {
  ::fcntl(writeFd, F_SETPIPE_SZ, 4096);
  // Saved so that blocking mode can return after the filling, which needs O_NONBLOCK to stop at a
  // full pipe.
  int flags = ::fcntl(writeFd, F_GETFL);
  ::fcntl(writeFd, F_SETFL, flags | O_NONBLOCK);
  char page[4096] = {};
  while (::write(writeFd, page, sizeof page) > 0) {
  }
  ::fcntl(writeFd, F_SETFL, flags);
}

}  // namespace logsift::testing
