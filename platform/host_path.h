// Where a name of the program's file rules lies on this system. The rules
// (textio/name_resolution.h) give the directory a name starts from and its
// components; here each component is looked up in its directory without
// regard to the case of the letters a to z, as the rules compare names,
// where Linux compares bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace logsift {

struct HostPath {
  // Why no path can be had.
  enum class Refusal : uint8_t {
    None,
    AboveRoot,           // a ".." climbs above "/"
    NoWorkingDirectory,  // the name starts at a working directory the system cannot give
  };
  std::string path;
  bool parentMissing = false;  // a directory of the path does not exist
  Refusal refused = Refusal::None;
};

// The parent of an absolute host directory, in place; "/" has none: false.
bool climb(std::string& directory);

// The host path of `parts` below `base` ("/", another absolute directory,
// or empty for the working directory); a part ".." climbs. Each existing
// component is matched without regard to case (the exact case first, else
// the first in byte order); the components that do not exist are kept as
// they are.
HostPath hostPathOf(FileSystem& fs, const std::string& base, const std::vector<std::string>& parts);

// Opens a file for reading. Linux opens a directory for reading as well;
// the program's rules refuse it, with EISDIR.
IoResult openForReading(FileSystem& fs, const std::string& path);

}  // namespace logsift
