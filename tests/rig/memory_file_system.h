// A file system held in memory: files under the working directory "/run";
// "/", "/run" and the directories put with `addDirectory` exist. The fast
// scan reads and writes from several threads: every call takes the one lock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace logsift::testing {

class MemoryFileSystem final : public FileSystem {
 public:
  static constexpr const char* kWorkingDirectory = "/run";

  void put(const std::string& path, std::string bytes);
  void addDirectory(const std::string& path);
  // The file's bytes, or nullopt when it does not exist.
  std::optional<std::string> contents(const std::string& path) const;

  IoResult openRead(const std::string& path) override;
  IoResult openWrite(const std::string& path) override;
  IoResult create(const std::string& path) override;
  IoResult openAppend(const std::string& path) override;
  IoResult read(int fd, void* buffer, size_t count) override;
  bool canReadAt(int fd) override;
  // Every byte of a file in memory is there.
  bool readReady(int) override { return true; }
  IoResult readAt(int fd, void* buffer, size_t count, uint64_t offset) override;
  IoResult write(int fd, const void* buffer, size_t count) override;
  IoResult truncateHere(int fd) override;
  IoResult close(int fd) override;
  bool isCharDevice(int) override { return false; }
  // A file is itself by its path: memory has no links.
  FileIdentity identify(int fd) override;
  IoResult setRaw(int) override { return {}; }
  bool isDirectory(const std::string& path) override;
  IoResult listDirectory(const std::string& path, std::vector<std::string>& names) override;
  std::string currentDirectory() override { return kWorkingDirectory; }

 private:
  struct Handle {
    std::string path;
    size_t offset = 0;
  };
  IoResult openHandle(const std::string& path, size_t offset);
  mutable std::recursive_mutex mutex_;
  std::map<std::string, std::string> files_;
  std::vector<std::string> directories_{"/", kWorkingDirectory};
  std::map<int, Handle> handles_;
  int next_ = 3;
};

}  // namespace logsift::testing
