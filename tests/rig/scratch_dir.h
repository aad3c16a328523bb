// Files on the disk for a test: a fresh directory removed at the end, the
// working directory changed for a scope, and every byte of an open file.
#pragma once
#include <string>
#include <string_view>

namespace logsift::testing {

// A fresh directory under the system's temporary directory, removed at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  void write(std::string_view name, std::string_view bytes) const;
  // The file's bytes; "<absent>" when there is no such file.
  std::string read(std::string_view name) const;
  bool exists(std::string_view name) const;

 private:
  std::string path_;
};

// Changes the working directory for its lifetime.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& directory);
  ~WorkingDirectory();
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::string previous_;
};

// Every byte of the file open at `fd`, from its start; its offset stays.
std::string contentsOf(int fd);

// A file that lives in memory only, holding `bytes`, open for reading and
// writing at its start.
int memoryFile(std::string_view bytes);

}  // namespace logsift::testing
