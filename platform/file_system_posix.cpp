#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/file_system.h"
#include "platform/pipe_buffer.h"
#include "platform/run_signals.h"

namespace logsift {

namespace {

// A call cut short by a signal is made again, unless the calling thread is
// to give up its wait (a run request is pending): then it is EINTR.
template <class Call>
IoResult interruptible(Call call) {
  long value = waitInterruptibly(call);
  return value < 0 ? IoResult{-1, errno} : IoResult{value, 0};
}

class PosixFileSystem final : public FileSystem {
 public:
  // Opening a FIFO waits for its other end; its buffer is then widened, so
  // that its writer waits less often for the program to read.
  IoResult openRead(const std::string& path) override {
    IoResult opened = interruptible([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
    if (opened.error == 0) widenPipeBuffer(static_cast<int>(opened.value));
    return opened;
  }
  IoResult openWrite(const std::string& path) override {
    return interruptible([&] { return ::open(path.c_str(), O_WRONLY | O_CLOEXEC); });
  }
  IoResult create(const std::string& path) override {
    return interruptible([&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666); });
  }
  IoResult openAppend(const std::string& path) override {
    return interruptible([&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666); });
  }
  IoResult read(int fd, void* buffer, size_t count) override {
    return interruptible([&] { return ::read(fd, buffer, count); });
  }
  bool canReadAt(int fd) override {
    struct stat st{};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  }
  // Bytes, the end (POLLHUP: no writer left) or an error are all there at
  // once; a regular file always is.
  bool readReady(int fd) override {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }
  IoResult readAt(int fd, void* buffer, size_t count, uint64_t offset) override {
    return interruptible([&] { return ::pread(fd, buffer, count, static_cast<off_t>(offset)); });
  }
  // What was stored before an interruption is reported as a short write.
  IoResult write(int fd, const void* buffer, size_t count) override {
    size_t done = 0;
    while (done < count) {
      long n = waitInterruptibly([&] { return ::write(fd, static_cast<const char*>(buffer) + done, count - done); });
      if (n < 0) return done > 0 ? IoResult{static_cast<long>(done), 0} : IoResult{-1, errno};
      if (n == 0) break;
      done += static_cast<size_t>(n);
      if (done < count && waitInterrupted()) break;
    }
    return IoResult{static_cast<long>(done), 0};
  }
  IoResult truncateHere(int fd) override {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return IoResult{-1, errno};
    if (!S_ISREG(st.st_mode)) return IoResult{};
    off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0) return IoResult{-1, errno};
    // A file that ends here already is left alone: cutting an empty file
    // makes some file systems (ext4) write the whole file back at its close.
    if (st.st_size == at) return IoResult{};
    return interruptible([&] { return ::ftruncate(fd, at); });
  }
  // Linux frees the descriptor even when close reports EINTR.
  IoResult close(int fd) override {
    if (::close(fd) == 0 || errno == EINTR) return IoResult{};
    return IoResult{-1, errno};
  }
  bool isCharDevice(int fd) override {
    struct stat st{};
    return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
  }
  FileIdentity identify(int fd) override {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return {};
    FileIdentity id{FileIdentity::Kind::Other, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    if (S_ISREG(st.st_mode)) id.kind = FileIdentity::Kind::Regular;
    if (S_ISFIFO(st.st_mode)) id.kind = FileIdentity::Kind::Fifo;
    if (S_ISCHR(st.st_mode)) id.kind = FileIdentity::Kind::CharDevice;
    return id;
  }
  // Linux hands every byte through unchanged already; a terminal's own
  // settings belong to the console and are left as they are.
  IoResult setRaw(int fd) override {
    struct stat st{};
    return ::fstat(fd, &st) == 0 ? IoResult{} : IoResult{-1, errno};
  }
  bool isDirectory(const std::string& path) override {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  IoResult listDirectory(const std::string& path, std::vector<std::string>& names) override {
    names.clear();
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return IoResult{-1, errno};
    while (dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(dir);
    return IoResult{};
  }
  std::string currentDirectory() override {
    char buffer[4096];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return "";
    return buffer;
  }
};

}  // namespace

FileSystem& posixFileSystem() {
  static PosixFileSystem fs;
  return fs;
}

void ignoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

IoFailure classifyError(int error) {
  switch (error) {
    case 0: return IoFailure::None;
    case ENOENT: return IoFailure::NoSuchFile;
    case ENOTDIR: return IoFailure::NoSuchPath;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return IoFailure::AccessDenied;
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:  // a mandatory lock held by another process
    case EDEADLK: return IoFailure::SharingViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return IoFailure::NoSpace;
    case EMFILE:
    case ENFILE: return IoFailure::TooManyFiles;
    case EIO: return IoFailure::DeviceError;
    case EINTR: return IoFailure::Interrupted;
    default: return IoFailure::Other;
  }
}

}  // namespace logsift
