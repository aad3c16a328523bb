// The POSIX file system rooted in a given directory, with faults injected
// by file name: writes that find the disk full, closes that fail, and a
// hook on reads (to post a run request part-way through a file).
#pragma once
#include <functional>
#include <map>
#include <string>

#include "platform/file_system.h"

namespace logsift::testing {

class FailingFileSystem final : public FileSystem {
 public:
  explicit FailingFileSystem(std::string directory) : directory_(std::move(directory)) {}

  // Names are matched against the last part of the path, case-sensitively.
  std::string diskFullFor;   // every write to this file writes nothing
  std::string closeFailsFor; // closing this file fails with EIO
  // Called after each read of this file with the bytes read so far.
  std::string watchReadsOf;
  std::function<void(long total)> onRead;

  IoResult openRead(const std::string& path) override { return remember(path, posix().openRead(path)); }
  IoResult openWrite(const std::string& path) override { return remember(path, posix().openWrite(path)); }
  IoResult create(const std::string& path) override { return remember(path, posix().create(path)); }
  IoResult read(int fd, void* buffer, size_t count) override;
  IoResult write(int fd, const void* buffer, size_t count) override;
  IoResult truncateHere(int fd) override { return posix().truncateHere(fd); }
  IoResult close(int fd) override;
  bool isCharDevice(int fd) override { return posix().isCharDevice(fd); }
  IoResult setRaw(int fd) override { return posix().setRaw(fd); }
  bool isDirectory(const std::string& path) override { return posix().isDirectory(path); }
  bool exists(const std::string& path) override { return posix().exists(path); }
  IoResult listDirectory(const std::string& path, std::vector<std::string>& names) override {
    return posix().listDirectory(path, names);
  }
  std::string currentDirectory() override { return directory_; }

 private:
  static FileSystem& posix() { return posixFileSystem(); }
  IoResult remember(const std::string& path, IoResult opened);
  bool is(int fd, const std::string& name) const;

  std::string directory_;
  std::map<int, std::string> names_;
  std::map<int, long> readTotals_;
};

}  // namespace logsift::testing
