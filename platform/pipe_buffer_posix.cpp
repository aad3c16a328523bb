#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/pipe_buffer.h"

namespace logsift {

namespace {

// The largest buffer an unprivileged process may ask for; 0 when the
// system does not say.
long pipeMaxSize() {
  std::FILE* f = std::fopen("/proc/sys/fs/pipe-max-size", "re");
  if (f == nullptr) return 0;
  long size = 0;
  if (std::fscanf(f, "%ld", &size) != 1) size = 0;
  std::fclose(f);
  return size;
}

}  // namespace

void widenPipeBuffer(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  long now = ::fcntl(fd, F_GETPIPE_SZ);
  if (now < 0) return;
  static const long most = pipeMaxSize();
  long size = most > 0 && most < kWidePipeBytes ? most : kWidePipeBytes;
  // Past the user's share of pipe pages the system refuses a larger buffer
  // (EPERM): a smaller one may still fit.
  for (; size > now; size /= 2)
    if (::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(size)) >= 0) return;
}

}  // namespace logsift
