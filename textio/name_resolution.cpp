#include "textio/name_resolution.h"

#include <algorithm>
#include <array>

#include "base/fatal_error.h"

namespace logsift {

namespace {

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
    if (extChars < 3) {
      ++extChars;
      out.push_back(c);
    }
  }
  // A trailing dot names no extension: "NAME." is the file NAME.
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

ResolvedName resolve(std::string_view typed, const std::string* currentDirectory) {
  ResolvedName result;
  if (typed.size() >= 5 && typed[4] == ':') {
    std::string head = upperAscii(typed.substr(0, 4));
    for (size_t i = 0; i < kDeviceNames.size(); ++i) {
      if (head == kDeviceNames[i]) {
        result.device = static_cast<Device>(-static_cast<int>(i) - 1);
        return result;
      }
    }
  }
  std::string_view rest = typed;
  if (rest.size() >= 2 && rest[1] == ':') {
    if (foldLetter(rest[0]) != 'C') fail(kDeviceUnavailable);
    rest.remove_prefix(2);
  }
  result.absolute = !rest.empty() && isSeparator(rest[0]);
  if (result.absolute) rest.remove_prefix(1);
  std::vector<std::string_view> raw;
  size_t start = 0;
  for (size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || isSeparator(rest[i])) {
      raw.push_back(rest.substr(start, i - start));
      start = i + 1;
    }
  }
  std::string base = result.absolute ? "/" : (currentDirectory != nullptr ? *currentDirectory : "");
  // The drive's current directory cannot be had.
  if (!result.absolute && currentDirectory != nullptr && base.empty()) fail(kDeviceUnavailable);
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
      } else if (currentDirectory != nullptr) {
        if (!climb(base)) badName();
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
  std::string resolved = "C:";
  for (const std::string& p : result.parts) {
    resolved += '\\';
    resolved += upperAscii(p);
  }
  if (result.parts.empty()) resolved += "\\";
  result.resolvedPath = std::move(resolved);
  for (int i = 0; i < climbed; ++i) result.parts.insert(result.parts.begin(), "..");
  result.base = std::move(base);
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
