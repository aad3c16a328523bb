// The one seam through which logsift reaches the file system. The POSIX
// implementation is the real one; tests substitute their own to refuse
// opens, reads, writes and closes, or to make writes short.
//
// Every call returns the system's errno in `error` (0 on success).
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace logsift {

struct IoResult {
  long value = 0;  // descriptor, byte count, or 0
  int error = 0;   // errno; 0 on success
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual IoResult openRead(const std::string& path) = 0;
  // Opens an existing file for writing without changing it.
  virtual IoResult openWrite(const std::string& path) = 0;
  // Creates a file of length 0 and returns a descriptor for it.
  virtual IoResult create(const std::string& path) = 0;
  virtual IoResult read(int fd, void* buffer, size_t count) = 0;
  virtual IoResult write(int fd, const void* buffer, size_t count) = 0;
  // Cuts the file at its current position (the zero-length write of DOS).
  virtual IoResult truncateHere(int fd) = 0;
  virtual IoResult close(int fd) = 0;
  virtual bool isCharDevice(int fd) = 0;
  // Switches a character device to untranslated transfer.
  virtual IoResult setRaw(int fd) = 0;
  virtual bool isDirectory(const std::string& path) = 0;
  virtual bool exists(const std::string& path) = 0;
  // Entry names of a directory, or an error.
  virtual IoResult listDirectory(const std::string& path, std::vector<std::string>& names) = 0;
  virtual std::string currentDirectory() = 0;
};

// The process-wide POSIX file system.
FileSystem& posixFileSystem();

}  // namespace logsift
