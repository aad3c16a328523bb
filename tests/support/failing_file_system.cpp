/*
 * Passes file calls to the POSIX file system and injects faults by name. Opening a file records
 * its last path part under its descriptor, and later calls look the name up there.
 */
#include "support/failing_file_system.h"

#include <cerrno>

namespace logsift::testing {

IoResult FailingFileSystem::remember(const std::string& path, IoResult opened) {
  // Without a slash, npos + 1 wraps to 0 and the whole path is kept.
  if (opened.error == 0) names_[static_cast<int>(opened.value)] = path.substr(path.find_last_of('/') + 1);
  return opened;
}

bool FailingFileSystem::is(int fd, const std::string& name) const {
  auto it = names_.find(fd);
  return !name.empty() && it != names_.end() && it->second == name;
}

IoResult FailingFileSystem::read(int fd, void* buffer, size_t count) {
  IoResult r = posix().read(fd, buffer, count);
  if (is(fd, watchReadsOf) && onRead && r.error == 0) onRead(readTotals_[fd] += r.value);
  return r;
}

IoResult FailingFileSystem::write(int fd, const void* buffer, size_t count) {
  if (is(fd, diskFullFor)) return IoResult{0, ENOSPC};
  return posix().write(fd, buffer, count);
}

IoResult FailingFileSystem::close(int fd) {
  // Decided before the erase, because the lookup needs the entry.
  bool fails = is(fd, closeFailsFor);
  names_.erase(fd);
  IoResult r = posix().close(fd);
  if (fails) return IoResult{0, EIO};
  return r;
}

}  // namespace logsift::testing
