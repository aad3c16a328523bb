/*
 * Starts the file system's program as a child and polls until the directory turns into a FUSE
 * mount, the child ends or 30 seconds pass. pid_ and mounted_ record how far that came, and the
 * destructor undoes just that much.
 */
#include "support/refusing_mount.h"

#include <sys/mount.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

namespace logsift::testing {

namespace {

constexpr long kFuseMagic = 0x65735546;

bool isFuse(const std::string& directory) {
  struct statfs st {};
  return ::statfs(directory.c_str(), &st) == 0 && static_cast<long>(st.f_type) == kFuseMagic;
}

}  // namespace

RefusingMount::RefusingMount(std::string directory, long refuseFrom) : directory_(std::move(directory)) {
#ifdef LOGSIFT_REFUSING_FS
  if (::access("/dev/fuse", R_OK | W_OK) != 0) return;
  // Made before the fork, so that the child has only to exec.
  std::string limit = std::to_string(refuseFrom);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::execl(LOGSIFT_REFUSING_FS, "refusing_fs", directory_.c_str(), limit.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Mounted once the directory is a FUSE file system; not at all when the
  // file system's process ends first.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (isFuse(directory_)) {
      mounted_ = true;
      return;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child is reaped here, so its id must be forgotten: the destructor would otherwise
      // signal and wait for a process that is no longer this one's.
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
#else
  (void)refuseFrom;
#endif
}

RefusingMount::~RefusingMount() {
  // Detaching takes the mount away at once even if a file on it is still open. A child that never
  // mounted in time is still stopped and reaped below.
  if (mounted_) ::umount2(directory_.c_str(), MNT_DETACH);
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace logsift::testing
