#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/file_head.h"

namespace logsift {

std::optional<std::string> readRegularFileHead(const std::string& path, size_t limit) {
  // A FIFO is never opened: an open would let a writer that waits for the
  // run go on, and what it wrote before the run opened it would be lost.
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // Should the name have become a FIFO meanwhile, the open does not wait.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> head;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // What the file holds now; bytes it gains meanwhile are not looked at.
    size_t want = std::min(limit, static_cast<size_t>(st.st_size));
    std::string bytes(want, '\0');
    size_t got = 0;
    bool failed = false;
    while (got < want) {
      ssize_t n = ::read(fd, bytes.data() + got, want - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failed = true;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    if (!failed) head = std::move(bytes);
  }
  ::close(fd);
  return head;
}

}  // namespace logsift
