#include "textio/name_resolution.h"

#include <algorithm>
#include <array>

#include "base/fatal_error.h"

namespace logsift {

namespace {

// The order must follow the negative values of Device, since resolve computes the number from the
// index: "LPT1" at index 5 gives -6.
constexpr std::array<std::string_view, 9> kDeviceNames = {"KYBD", "SCRN", "CONS", "COM1", "COM2",
                                                          "LPT1", "LPT2", "LPT3", "PIPE"};

bool forbidden(unsigned char c) {
  if (c < 0x20) return true;
  switch (c) {
    case 0x22: case 0x2B: case 0x2C: case 0x3A: case 0x3B: case 0x3C:
    case 0x3D: case 0x3E: case 0x5B: case 0x5D: case 0x7C: return true;
    default: return false;
  }
}

[[noreturn]] void badName() { fail(kBadFileName); }

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// One typed component after the 8-and-3 rules; the case is kept. "." and
// ".." never come here.
std::string cutComponent(std::string_view raw, bool last) {
  if (!raw.empty() && raw[0] == '.') badName();
  std::string out;
  size_t nameChars = 0;
  size_t extChars = 0;
  bool inExt = false;
  for (char c : raw) {
    unsigned char u = static_cast<unsigned char>(c);
    if (forbidden(u)) badName();
    if (last && (c == '*' || c == '?')) badName();
    if (c == '.') {
      // A typed dot also fails after a name part of more than eight characters, because the ninth
      // has already opened the extension: "LONGFILENAME.TXT" is refused.
      if (inExt) badName();
      inExt = true;
      out.push_back('.');
      continue;
    }
    if (!inExt) {
      if (nameChars < 8) {
        ++nameChars;
        out.push_back(c);
        continue;
      }
      // A ninth character of the name part begins the extension.
      inExt = true;
      out.push_back('.');
    }
    // Further extension characters are checked but dropped: "README.MARKDOWN" becomes
    // "README.MAR", and "VERYLONGNAME" becomes "VERYLONG.NAM".
    if (extChars < 3) {
      ++extChars;
      out.push_back(c);
    }
  }
  // A trailing dot names no extension: "NAME." is the file NAME.
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

// The device that a name of five or more characters names by its first
// four, compared without regard to case, and a colon; none for a disk name.
Device deviceNamed(std::string_view typed) {
  if (typed.size() < 5 || typed[4] != ':') return Device::Disk;
  std::string head = upperAscii(typed.substr(0, 4));
  for (size_t i = 0; i < kDeviceNames.size(); ++i)
    if (head == kDeviceNames[i]) return static_cast<Device>(-static_cast<int>(i) - 1);
  return Device::Disk;
}

// The name without its drive: C: is the only drive; another fails with 68.
std::string_view withoutDrive(std::string_view typed) {
  if (typed.size() < 2 || typed[1] != ':') return typed;
  if (foldLetter(typed[0]) != 'C') fail(kDeviceUnavailable);
  return typed.substr(2);
}

// The components between the separators, empty ones included.
std::vector<std::string_view> componentsOf(std::string_view rest) {
  std::vector<std::string_view> raw;
  size_t start = 0;
  for (size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || isSeparator(rest[i])) {
      raw.push_back(rest.substr(start, i - start));
      start = i + 1;
    }
  }
  return raw;
}

// The walk over the components: "." and ".." applied, each other one cut
// to 8 and 3 into `result.parts`, the path measured at its longest. A
// leading ".." climbs `result.base` when the working directory is known;
// returns how many it could not climb.
int walkComponents(const std::vector<std::string_view>& raw, ResolvedName& result, bool baseKnown) {
  int climbed = 0;
  // "C:" and the separators before each component; the root alone is "C:\".
  size_t length = 2;
  size_t longest = 3;
  for (size_t i = 0; i < raw.size(); ++i) {
    std::string_view c = raw[i];
    bool last = i + 1 == raw.size();
    // An empty component between separators is nothing; a trailing one
    // keeps the name a directory's.
    if (c.empty() && !last) continue;
    if (c == ".") continue;
    if (c == "..") {
      if (!result.parts.empty()) {
        length -= 1 + result.parts.back().size();
        result.parts.pop_back();
      } else if (result.absolute) {
        badName();
      } else if (baseKnown) {
        if (!climb(result.base)) badName();
      } else {
        ++climbed;
      }
      continue;
    }
    result.parts.push_back(cutComponent(c, last));
    length += 1 + result.parts.back().size();
    longest = std::max(longest, length);
  }
  if (longest > kMaxResolvedPath) badName();
  return climbed;
}

std::string resolvedPathOf(const std::vector<std::string>& parts) {
  std::string resolved = "C:";
  for (const std::string& p : parts) {
    resolved += '\\';
    resolved += upperAscii(p);
  }
  if (parts.empty()) resolved += "\\";
  return resolved;
}

ResolvedName resolve(std::string_view typed, const std::string* currentDirectory) {
  ResolvedName result;
  result.device = deviceNamed(typed);
  if (result.device != Device::Disk) return result;
  std::string_view rest = withoutDrive(typed);
  result.absolute = !rest.empty() && isSeparator(rest[0]);
  if (result.absolute) rest.remove_prefix(1);
  std::vector<std::string_view> raw = componentsOf(rest);
  result.base = result.absolute ? "/" : (currentDirectory != nullptr ? *currentDirectory : "");
  // The drive's current directory cannot be had.
  if (!result.absolute && currentDirectory != nullptr && result.base.empty()) fail(kDeviceUnavailable);
  int climbed = walkComponents(raw, result, currentDirectory != nullptr);
  result.resolvedPath = resolvedPathOf(result.parts);
  for (int i = 0; i < climbed; ++i) result.parts.insert(result.parts.begin(), "..");
  return result;
}

}  // namespace

ResolvedName resolveName(std::string_view typed, const std::string& currentDirectory) {
  return resolve(typed, &currentDirectory);
}

ResolvedName resolveName(std::string_view typed) { return resolve(typed, nullptr); }

HostPath findOnHost(FileSystem& fs, const ResolvedName& name) {
  HostPath host = hostPathOf(fs, name.base, name.parts);
  if (host.refused == HostPath::Refusal::AboveRoot) badName();
  if (host.refused == HostPath::Refusal::NoWorkingDirectory) fail(kDeviceUnavailable);
  return host;
}

}  // namespace logsift
