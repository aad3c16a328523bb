/*
 * Keeps each file as a string under its path and gives out descriptors that hold a path and an
 * offset, not the bytes. An open checks the path and then makes a handle; reads and writes look up
 * the handle and then the file, so a change made through one descriptor or by `put` shows in the
 * next call on any other open on that path. A failure comes back as an errno beside a result of 0.
 * The lock is recursive because opens and listings call other locking methods while they hold it.
 */
#include "rig/memory_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

namespace logsift::testing {

namespace {

// Takes what stands before the last slash: "/run/a.log" gives "/run", while "/a.log" and a bare
// "a.log" both give "/".
std::string parentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

}  // namespace

// Replaces any earlier bytes and checks no directory: a file put under a directory that was never
// added is held, yet `openRead` refuses it with ENOENT.
void MemoryFileSystem::put(const std::string& path, std::string bytes) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  files_[path] = std::move(bytes);
}

void MemoryFileSystem::addDirectory(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  directories_.push_back(path);
}

std::optional<std::string> MemoryFileSystem::contents(const std::string& path) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = files_.find(path);
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

IoResult MemoryFileSystem::openHandle(const std::string& path, size_t offset) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Numbers only go up, so a closed one is not given out again and a late use of it gets EBADF.
  int fd = next_++;
  handles_[fd] = Handle{path, offset};
  return {fd, 0};
}

IoResult MemoryFileSystem::openRead(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!isDirectory(parentOf(path))) return {0, ENOENT};
  if (isDirectory(path)) return {0, EISDIR};
  if (files_.count(path) == 0) return {0, ENOENT};
  return openHandle(path, 0);
}

IoResult MemoryFileSystem::openWrite(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (isDirectory(path)) return {0, EISDIR};
  if (files_.count(path) == 0) return {0, ENOENT};
  // Unlike `create`, leaves the bytes in place: writes go over them from the front.
  return openHandle(path, 0);
}

IoResult MemoryFileSystem::create(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!isDirectory(parentOf(path))) return {0, ENOENT};
  if (isDirectory(path)) return {0, EISDIR};
  // Makes the file or empties it. A descriptor already open on the path keeps its offset, which
  // may then lie past the end.
  files_[path].clear();
  return openHandle(path, 0);
}

IoResult MemoryFileSystem::openAppend(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!isDirectory(parentOf(path))) return {0, ENOENT};
  // The lookup makes an absent file, empty. The end is taken once, here: later writes follow this
  // handle's own offset, even if the file grows through another.
  return openHandle(path, files_[path].size());
}

IoResult MemoryFileSystem::read(int fd, void* buffer, size_t count) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = handles_.find(fd);
  if (it == handles_.end()) return {0, EBADF};
  const std::string& bytes = files_[it->second.path];
  // Size 10, offset 8 and count 5 give 2; at the end of the file the result is 0 bytes and no
  // error.
  size_t n = std::min(count, bytes.size() - std::min(bytes.size(), it->second.offset));
  std::memcpy(buffer, bytes.data() + it->second.offset, n);
  it->second.offset += n;
  return {static_cast<long>(n), 0};
}

FileIdentity MemoryFileSystem::identify(int fd) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = handles_.find(fd);
  if (it == handles_.end()) return {};
  return FileIdentity{FileIdentity::Kind::Regular, 1, std::hash<std::string>{}(it->second.path)};
}

bool MemoryFileSystem::canReadAt(int fd) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return handles_.count(fd) != 0;
}

IoResult MemoryFileSystem::readAt(int fd, void* buffer, size_t count, uint64_t offset) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = handles_.find(fd);
  if (it == handles_.end()) return {0, EBADF};
  const std::string& bytes = files_[it->second.path];
  // Clamped while still 64 bits wide, so an offset past the end reads 0 bytes and the subtraction
  // below cannot wrap. The handle's own offset stays.
  size_t from = static_cast<size_t>(std::min<uint64_t>(offset, bytes.size()));
  size_t n = std::min(count, bytes.size() - from);
  std::memcpy(buffer, bytes.data() + from, n);
  return {static_cast<long>(n), 0};
}

IoResult MemoryFileSystem::write(int fd, const void* buffer, size_t count) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = handles_.find(fd);
  if (it == handles_.end()) return {0, EBADF};
  std::string& bytes = files_[it->second.path];
  // The file may have been emptied since the last write here: with offset 8 and size 0, 8 zero
  // bytes fill the gap.
  if (bytes.size() < it->second.offset) bytes.resize(it->second.offset);
  // Overwrites what lies under the new bytes and appends the rest: size 10, offset 8 and count 5
  // replace 2 bytes with 5, for a size of 13.
  bytes.replace(it->second.offset, std::min(count, bytes.size() - it->second.offset),
                static_cast<const char*>(buffer), count);
  it->second.offset += count;
  return {static_cast<long>(count), 0};
}

IoResult MemoryFileSystem::truncateHere(int fd) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = handles_.find(fd);
  if (it == handles_.end()) return {0, EBADF};
  files_[it->second.path].resize(it->second.offset);
  return {};
}

IoResult MemoryFileSystem::close(int fd) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (handles_.erase(fd) == 0) return {0, EBADF};
  return {};
}

bool MemoryFileSystem::isDirectory(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return std::find(directories_.begin(), directories_.end(), path) != directories_.end();
}

IoResult MemoryFileSystem::listDirectory(const std::string& path, std::vector<std::string>& names) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  names.clear();
  if (!isDirectory(path)) return {0, ENOENT};
  // The root already ends in its slash; a second one would match no path.
  std::string prefix = path == "/" ? "/" : path + "/";
  // Direct children only: under "/run", "/run/a" passes and "/run/sub/b" does not, for its further
  // slash.
  auto direct = [&](const std::string& p) {
    return p.size() > prefix.size() && p.compare(0, prefix.size(), prefix) == 0 &&
           p.find('/', prefix.size()) == std::string::npos;
  };
  for (const auto& [p, bytes] : files_)
    if (direct(p)) names.push_back(p.substr(prefix.size()));
  // Directories follow in the order they were added, after the files, which the map gives sorted
  // by path.
  for (const std::string& d : directories_)
    if (direct(d)) names.push_back(d.substr(prefix.size()));
  return {};
}

}  // namespace logsift::testing
