/*
 * Builds a host path one component at a time, listing each directory to find the entry a name
 * stands for. Once a directory proves missing, later names are appended as given, without a
 * lookup.
 */
#include "platform/host_path.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "platform/letter_fold.h"

namespace logsift {

bool climb(std::string& directory) {
  if (directory.empty() || directory == "/") return false;
  size_t slash = directory.find_last_of('/');
  // Keeps the slash of the root: "/var" becomes "/", but "/var/log" becomes "/var".
  directory.erase(slash == 0 ? 1 : slash);
  return true;
}

HostPath hostPathOf(FileSystem& fs, const std::string& base, const std::vector<std::string>& parts) {
  HostPath result;
  std::string path = base.empty() ? fs.currentDirectory() : base;
  if (path.empty()) {
    result.refused = HostPath::Refusal::NoWorkingDirectory;
    return result;
  }
  // The root is held as an empty string, so that adding "/" and "etc" gives "/etc", not "//etc".
  if (path == "/") path.clear();
  std::vector<std::string> entries;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    bool last = i + 1 == parts.size();
    std::string dir = path.empty() ? "/" : path;
    if (part == "..") {
      if (!climb(dir)) {
        result.refused = HostPath::Refusal::AboveRoot;
        return result;
      }
      path = dir == "/" ? "" : dir;
      continue;
    }
    std::string chosen = part;
    if (!part.empty() && !result.parentMissing && fs.listDirectory(dir, entries).error == 0 &&
        std::find(entries.begin(), entries.end(), part) == entries.end()) {
      std::string wanted = upperAscii(part);
      // Directory listings come in no fixed order; after sorting, "log" finds "LOG" before "Log"
      // on every run.
      std::sort(entries.begin(), entries.end());
      for (const std::string& e : entries) {
        if (upperAscii(e) == wanted) {
          chosen = e;
          break;
        }
      }
    }
    path += '/';
    path += chosen;
    // The last component may be a file or not exist yet, so it is not checked.
    if (!last && !fs.isDirectory(path)) result.parentMissing = true;
  }
  result.path = path.empty() ? "/" : path;
  return result;
}

IoResult openForReading(FileSystem& fs, const std::string& path) {
  if (fs.isDirectory(path)) return IoResult{-1, EISDIR};
  return fs.openRead(path);
}

}  // namespace logsift
