// Turning a typed file name into a device or a resolved disk path.
//
// Drive C: is the only drive and stands for "/"; its current directory is
// the process's working directory. The naming rules (8-and-3 names, the
// forbidden characters, "." and "..", the 129-character limit) apply to
// what the typed name supplies, a relative name being measured as if the
// current directory were the root; each component is then looked up in
// its directory without regard to case.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/host_path.h"
#include "platform/letter_fold.h"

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

// The longest resolved path, "C:\" included.
inline constexpr size_t kMaxResolvedPath = 129;

struct ResolvedName {
  Device device = Device::Disk;
  std::string resolvedPath;        // "C:\DIR\NAME.EXT", upper case, the typed part only
  std::vector<std::string> parts;  // components after ".", ".." and the 8-and-3 cut, case as typed
  bool absolute = false;           // the typed name began at the root
  // The host directory the parts start from: "/" for an absolute name,
  // else the working directory after the leading ".." of the name.
  std::string base;
};

// Applies the naming rules; fails with 64 (bad name) or 68 (another
// drive). `currentDirectory` is the working directory a relative name
// starts from; its parents may be reached by "..", "/" itself not.
ResolvedName resolveName(std::string_view typed, const std::string& currentDirectory);
// The same, with the working directory taken as unknown: a relative
// name's leading ".." are kept in `parts`.
ResolvedName resolveName(std::string_view typed);

// Where a disk name lies on this system (hostPathOf); a ".." that climbs
// above "/" fails with 64, a working directory that cannot be had with 68.
HostPath findOnHost(FileSystem& fs, const ResolvedName& name);

}  // namespace logsift
