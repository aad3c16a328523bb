// The one seam through which logsift reaches the file system. The POSIX
// implementation is the real one; tests substitute their own to refuse
// opens, reads, writes and closes, or to make writes short.
//
// Every call returns the system's error number in `error` (0 on success);
// `classifyError` turns it into the kinds the file channels tell apart, so
// that nothing outside this folder looks at the system's numbers.
#pragma once
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace logsift {

struct IoResult {
  long value = 0;  // descriptor, byte count, or 0
  int error = 0;   // errno; 0 on success
};

// What a descriptor is open on, after every link: two descriptors are on
// the same file when its kind, device and inode agree.
struct FileIdentity {
  enum class Kind : uint8_t { Unknown, Regular, Fifo, CharDevice, Other };
  Kind kind = Kind::Unknown;
  uint64_t device = 0;
  uint64_t inode = 0;
  bool sameFileAs(const FileIdentity& other) const {
    return kind != Kind::Unknown && kind == other.kind && device == other.device && inode == other.inode;
  }
};

// The fast scan reads the log on several threads (readAt) while another
// writes the extract file: calls may come from several threads at once.
//
// Opens, reads and writes wait as long as the system makes them (a FIFO,
// a pipe, a terminal). A signal cuts such a wait short only for a thread
// that is to give up (waitInterrupted in platform/run_signals.h): the call
// then fails with EINTR, or a write that stored some bytes first reports
// them as a short write. Otherwise it is made again.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual IoResult openRead(const std::string& path) = 0;
  // Opens an existing file for writing without changing it.
  virtual IoResult openWrite(const std::string& path) = 0;
  // Creates a file of length 0 and returns a descriptor for it.
  virtual IoResult create(const std::string& path) = 0;
  // Opens a file for writing at its end, creating it when it is missing.
  virtual IoResult openAppend(const std::string& path) = 0;
  virtual IoResult read(int fd, void* buffer, size_t count) = 0;
  // Whether readAt serves the descriptor: a file that can be read at any
  // offset (a regular file), not a stream (a pipe, a FIFO, a socket).
  // A file system that does not say serves streams only.
  virtual bool canReadAt(int fd) {
    (void)fd;
    return false;
  }
  // Whether a read of the descriptor now returns at once: its bytes, its
  // end or its error are there, so that the read waits for no writer. A
  // file system that does not say may make every read wait.
  virtual bool readReady(int fd) {
    (void)fd;
    return false;
  }
  // Reads at `offset` without moving the descriptor's position, so that
  // several threads can read parts of one file at once.
  virtual IoResult readAt(int fd, void* buffer, size_t count, uint64_t offset) {
    (void)fd, (void)buffer, (void)count, (void)offset;
    return IoResult{-1, ESPIPE};
  }
  // Writes as much as the system takes; a count below `count` with error 0
  // is a short write.
  virtual IoResult write(int fd, const void* buffer, size_t count) = 0;
  // Cuts the file at its current position: what a zero-length write does
  // by the file rules. Does nothing on what cannot be cut (a pipe, a socket).
  virtual IoResult truncateHere(int fd) = 0;
  virtual IoResult close(int fd) = 0;
  virtual bool isCharDevice(int fd) = 0;
  // A file system that does not say knows no identities.
  virtual FileIdentity identify(int fd) {
    (void)fd;
    return {};
  }
  // Switches a character device to untranslated transfer.
  virtual IoResult setRaw(int fd) = 0;
  virtual bool isDirectory(const std::string& path) = 0;
  // Entry names of a directory, or an error.
  virtual IoResult listDirectory(const std::string& path, std::vector<std::string>& names) = 0;
  // The working directory; empty when the system cannot give it.
  virtual std::string currentDirectory() = 0;
};

// The process-wide POSIX file system.
FileSystem& posixFileSystem();

// A write beyond the file-size limit (ulimit -f) stores what fits and then
// fails with EFBIG, a full disk, instead of ending the process by SIGXFSZ.
void ignoreFileSizeSignal();

// What a refusal of the system means to the file channels.
enum class IoFailure : uint8_t {
  None,
  NoSuchFile,        // the last component does not exist
  NoSuchPath,        // a directory of the path does not exist
  AccessDenied,      // permissions, a read-only file system, a directory
  SharingViolation,  // busy, or locked by another process
  NoSpace,           // the disk or the quota is full
  TooManyFiles,      // no descriptor left in the process or the system
  DeviceError,       // the device reported an input/output error
  Interrupted,       // a signal cut the wait short: take the requests, then call again
  Other,
};

IoFailure classifyError(int error);

}  // namespace logsift
