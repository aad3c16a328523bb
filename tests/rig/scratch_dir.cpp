/*
 * Gives tests real files through a temporary directory, a scoped change of working directory and
 * helpers that work on bare descriptors. Setup failures throw, while the destructors swallow
 * theirs.
 */
#include "rig/scratch_dir.h"

#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace logsift::testing {

ScratchDir::ScratchDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "logsift-XXXXXX").string();
  // mkdtemp writes the unique name over the X's in place, so it needs the string's own writable
  // buffer.
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code overload reports failure without throwing a filesystem error out of the
  // destructor.
  std::filesystem::remove_all(path_, ec);
}

void ScratchDir::write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ScratchDir::read(std::string_view name) const {
  std::ifstream in(file(name), std::ios::binary);
  if (!in) return "<absent>";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool ScratchDir::exists(std::string_view name) const { return std::filesystem::exists(file(name)); }

// The working directory belongs to the whole process, so nested scopes must end in reverse order
// and other threads see the change.
WorkingDirectory::WorkingDirectory(const std::string& directory) {
  char buffer[4096];
  if (::getcwd(buffer, sizeof buffer) != nullptr) previous_ = buffer;
  if (::chdir(directory.c_str()) != 0) throw std::runtime_error("chdir failed: " + directory);
}

WorkingDirectory::~WorkingDirectory() {
  if (!previous_.empty() && ::chdir(previous_.c_str()) != 0) {
    // Nothing sensible is left to do in a destructor.
  }
}

std::string contentsOf(int fd) {
  std::string bytes;
  char buffer[4096];
  for (off_t at = 0;;) {
    // pread takes its own offset and leaves the descriptor's alone. An error ends the loop just as
    // the end of the file does.
    ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  return bytes;
}

int memoryFile(std::string_view bytes) {
  int fd = ::memfd_create("logsift-test", MFD_CLOEXEC);
  if (fd < 0) throw std::runtime_error("memfd_create failed");
  // A write may store only part of the bytes, so the loop goes on from what is done.
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) throw std::runtime_error("write to a memory file failed");
    done += static_cast<size_t>(n);
  }
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

}  // namespace logsift::testing
