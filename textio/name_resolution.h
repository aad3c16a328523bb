// Turning a typed file name into a device or a resolved disk path.
//
// Drive C: is the only drive and stands for "/"; its current directory is
// the process's working directory. The DOS rules (8-and-3 names, the
// forbidden characters, "." and "..", the 129-character limit) apply to
// what the typed name supplies; each component is then looked up in its
// directory without regard to case.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace logsift {

enum class Device : int8_t {
  Disk = 0,
  Kybd = -1,
  Scrn = -2,
  Cons = -3,
  Com1 = -4,
  Com2 = -5,
  Lpt1 = -6,
  Lpt2 = -7,
  Lpt3 = -8,
  Pipe = -9,
};

struct ResolvedName {
  Device device = Device::Disk;
  std::string dosPath;             // "C:\DIR\NAME.EXT", upper case: what "already open" compares
  std::vector<std::string> parts;  // host components after ".", ".." and the 8-and-3 cut, case as typed
  bool absolute = false;           // the typed name began at the root
};

// Applies the naming rules; fails with 64 (bad name) or 68 (another drive).
ResolvedName resolveName(std::string_view typed);

// The host path of a disk name: each existing component matched without
// regard to case (exact case first, else the first in byte order); the
// components that do not exist are kept as typed.
struct HostPath {
  std::string path;
  bool parentMissing = false;  // a directory of the path does not exist
};
HostPath hostPathOf(FileSystem& fs, const ResolvedName& name);

}  // namespace logsift
