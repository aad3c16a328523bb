#include "textio/name_resolution.h"

#include <algorithm>
#include <array>

#include "runctl/fatal_error.h"

namespace logsift {

namespace {

constexpr size_t kMaxPath = 129;

constexpr std::array<std::string_view, 9> kDeviceNames = {"KYBD", "SCRN", "CONS", "COM1", "COM2",
                                                          "LPT1", "LPT2", "LPT3", "PIPE"};

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool forbidden(unsigned char c) {
  if (c < 0x20) return true;
  switch (c) {
    case 0x22: case 0x2B: case 0x2C: case 0x3A: case 0x3B: case 0x3C:
    case 0x3D: case 0x3E: case 0x5B: case 0x5D: case 0x7C: return true;
    default: return false;
  }
}

[[noreturn]] void badName() { fail(64); }

// One typed component after the 8-and-3 rules; the case is kept.
std::string cutComponent(std::string_view raw, bool last) {
  if (raw.size() >= 3 && raw.substr(0, 3) == "...") badName();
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
      if (nameChars == 8) {
        inExt = true;
        out.push_back('.');
      } else {
        ++nameChars;
        out.push_back(c);
        continue;
      }
    }
    if (extChars < 3) {
      ++extChars;
      out.push_back(c);
    }
  }
  return out;
}

std::string upperOf(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper(c);
  return out;
}

}  // namespace

ResolvedName resolveName(std::string_view typed) {
  ResolvedName result;
  if (typed.size() >= 5 && typed[4] == ':') {
    std::string head = upperOf(typed.substr(0, 4));
    for (size_t i = 0; i < kDeviceNames.size(); ++i) {
      if (head == kDeviceNames[i]) {
        result.device = static_cast<Device>(-static_cast<int>(i) - 1);
        return result;
      }
    }
  }
  std::string_view rest = typed;
  if (rest.size() >= 2 && rest[1] == ':') {
    if (upper(rest[0]) != 'C') fail(68);
    rest.remove_prefix(2);
  }
  result.absolute = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
  std::vector<std::string_view> raw;
  size_t start = result.absolute ? 1 : 0;
  for (size_t i = start; i <= rest.size(); ++i) {
    if (i == rest.size() || rest[i] == '\\' || rest[i] == '/') {
      raw.push_back(rest.substr(start, i - start));
      start = i + 1;
    }
  }
  // ".." may climb out of what was typed into the working directory's
  // parents; `climbed` counts those levels for the host path.
  int climbed = 0;
  for (size_t i = 0; i < raw.size(); ++i) {
    std::string_view c = raw[i];
    bool last = i + 1 == raw.size();
    if (c == ".") continue;
    if (c == "..") {
      if (!result.parts.empty()) {
        result.parts.pop_back();
      } else if (!result.absolute) {
        ++climbed;
      } else {
        badName();
      }
      continue;
    }
    result.parts.push_back(cutComponent(c, last));
  }
  std::string dos = "C:";
  for (const std::string& p : result.parts) dos.append(1, '\\').append(upperOf(p));
  if (result.parts.empty()) dos += "\\";
  if (dos.size() > kMaxPath) badName();
  for (int i = 0; i < climbed; ++i) result.parts.insert(result.parts.begin(), "..");
  result.dosPath = std::move(dos);
  return result;
}

HostPath hostPathOf(FileSystem& fs, const ResolvedName& name) {
  HostPath result;
  std::string path = name.absolute ? "" : fs.currentDirectory();
  if (path == "/") path.clear();
  std::vector<std::string> entries;
  for (size_t i = 0; i < name.parts.size(); ++i) {
    const std::string& part = name.parts[i];
    bool last = i + 1 == name.parts.size();
    std::string dir = path.empty() ? "/" : path;
    if (part == "..") {
      size_t slash = path.find_last_of('/');
      if (slash == std::string::npos || path.empty()) badName();
      path.erase(slash);
      continue;
    }
    std::string chosen = part;
    if (fs.listDirectory(dir, entries).error == 0) {
      std::string wanted = upperOf(part);
      bool exact = std::find(entries.begin(), entries.end(), part) != entries.end();
      if (!exact) {
        std::sort(entries.begin(), entries.end());
        for (const std::string& e : entries) {
          if (upperOf(e) == wanted) {
            chosen = e;
            break;
          }
        }
      }
    } else if (!last) {
      result.parentMissing = true;
    }
    path += "/" + chosen;
    if (!last && !fs.isDirectory(path)) result.parentMissing = true;
  }
  result.path = path.empty() ? "/" : path;
  return result;
}

}  // namespace logsift
