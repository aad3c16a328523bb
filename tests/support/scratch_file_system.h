// The POSIX file system with a scratch directory as the working
// directory, for runs inside the test process.
#pragma once
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace logsift::testing {

// Hands file operations to the shared POSIX file system and answers only for the current directory
// itself, with the string given at construction. Paths are forwarded unchanged and not joined to
// that string, so the scratch directory takes effect only through callers that build their paths
// from currentDirectory. Descriptors and results also pass through as they are.
class ScratchFileSystem final : public FileSystem {
 public:
  explicit ScratchFileSystem(std::string dir) : dir_(std::move(dir)) {}
  IoResult openRead(const std::string& p) override { return fs().openRead(p); }
  IoResult openWrite(const std::string& p) override { return fs().openWrite(p); }
  IoResult create(const std::string& p) override { return fs().create(p); }
  IoResult read(int fd, void* b, size_t n) override { return fs().read(fd, b, n); }
  IoResult write(int fd, const void* b, size_t n) override { return fs().write(fd, b, n); }
  IoResult truncateHere(int fd) override { return fs().truncateHere(fd); }
  IoResult close(int fd) override { return fs().close(fd); }
  bool isCharDevice(int fd) override { return fs().isCharDevice(fd); }
  IoResult setRaw(int fd) override { return fs().setRaw(fd); }
  bool isDirectory(const std::string& p) override { return fs().isDirectory(p); }
  bool exists(const std::string& p) override { return fs().exists(p); }
  IoResult listDirectory(const std::string& p, std::vector<std::string>& names) override {
    return fs().listDirectory(p, names);
  }
  // The process's own working directory is neither read nor changed here.
  std::string currentDirectory() override { return dir_; }

 private:
  static FileSystem& fs() { return posixFileSystem(); }
  std::string dir_;
};

}  // namespace logsift::testing
