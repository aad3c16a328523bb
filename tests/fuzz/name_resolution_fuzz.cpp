// Any typed name: resolution ends with a device, a resolved path, or 64
// "Bad file name" / 68 "Device unavailable". A resolved path keeps the
// naming rules (129 characters, 8-and-3 components, no forbidden
// characters), does not change when resolved again or typed in upper
// case, and its host path names only the components resolved, below the
// directory the name starts from.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/fatal_error.h"
#include "broken.h"
#include "rig/memory_file_system.h"
#include "textio/name_resolution.h"

using namespace logsift;
using logsift::fuzz::broken;

namespace {

struct Outcome {
  std::optional<ResolvedName> name;
  int failure = 0;
};

Outcome resolve(const std::string& typed, const std::string* cwd) {
  Outcome o;
  try {
    o.name = cwd ? resolveName(typed, *cwd) : resolveName(typed);
  } catch (const FatalError& e) {
    o.failure = e.number;
  }
  return o;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == separator) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

bool forbidden(unsigned char c) {
  static const std::string kForbidden = "\"+,:;<=>[]|";
  return c < 0x20 || kForbidden.find(static_cast<char>(c)) != std::string::npos;
}

void checkComponent(const std::string& c, bool last, const std::string& path) {
  // A wildcard may stand in any component but the last one typed; a ".."
  // after it can make it the last one of the path.
  if (c.empty()) {
    if (!last) broken("an empty inner component: " + path);
    return;
  }
  if (c[0] == '.') broken("a component beginning with a dot: " + path);
  size_t dot = c.find('.');
  if (dot != std::string::npos && c.find('.', dot + 1) != std::string::npos) broken("two dots: " + path);
  size_t name = dot == std::string::npos ? c.size() : dot;
  size_t ext = dot == std::string::npos ? 0 : c.size() - dot - 1;
  if (name > 8 || ext > 3) broken("a component longer than 8 and 3: " + path);
  for (char ch : c) {
    unsigned char u = static_cast<unsigned char>(ch);
    if (forbidden(u) || ch == '/' || (ch >= 'a' && ch <= 'z')) broken("a character the rules forbid: " + path);
  }
}

void checkDosPath(const ResolvedName& name) {
  const std::string& p = name.resolvedPath;
  if (p.size() > kMaxResolvedPath) broken("longer than 129: " + p);
  if (p.compare(0, 3, "C:\\") != 0) broken("not on drive C: " + p);
  if (p == "C:\\") return;
  std::vector<std::string> components = split(p.substr(3), '\\');
  for (size_t i = 0; i < components.size(); ++i) checkComponent(components[i], i + 1 == components.size(), p);
}

void checkHostPath(testing::MemoryFileSystem& fs, const ResolvedName& name) {
  std::string host;
  try {
    host = findOnHost(fs, name).path;
  } catch (const FatalError& e) {
    // A leading ".." above the root.
    if (e.number != 64) broken("host path failure " + std::to_string(e.number));
    return;
  }
  if (host.empty() || host[0] != '/') broken("a host path that is not absolute: " + host);
  if (host.find('\0') != std::string::npos) broken("a zero byte in the host path");
  std::vector<std::string> segments = split(host.substr(1), '/');
  for (const std::string& s : segments)
    if (s == "." || s == "..") broken("a host path that climbs: " + host);
  // Below its base, the host path holds the resolved components, each
  // matched without regard to case.
  std::vector<std::string> parts;
  for (const std::string& part : name.parts)
    if (part != "..") parts.push_back(part);
  if (parts.size() > segments.size()) broken("components lost on the way to " + host);
  size_t first = segments.size() - parts.size();
  for (size_t i = 0; i < parts.size(); ++i)
    if (upperAscii(segments[first + i]) != upperAscii(parts[i])) broken("a host path of other components: " + host);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static const std::string kDirectories[] = {"/", "/run", "/run/logs/old", ""};
  if (size == 0) return 0;
  const std::string& cwd = kDirectories[bytes[0] % 4];
  const std::string typed(reinterpret_cast<const char*>(bytes + 1), size - 1);
  testing::MemoryFileSystem fs;
  fs.addDirectory("/run/logs");
  fs.addDirectory("/run/logs/old");
  fs.addDirectory("/run/LOGS");
  fs.put("/run/logs/Day.Log", "");
  fs.put("/run/logs/DAY.LOG", "");

  for (const std::string* dir : {&cwd, static_cast<const std::string*>(nullptr)}) {
    Outcome o = resolve(typed, dir);
    if (o.failure != 0 && o.failure != 64 && o.failure != 68) broken("failure " + std::to_string(o.failure));
    Outcome upper = resolve(upperAscii(typed), dir);
    if (upper.failure != o.failure || (o.name && upper.name->resolvedPath != o.name->resolvedPath) ||
        (o.name && upper.name->device != o.name->device))
      broken("upper case resolves otherwise: " + typed);
    if (!o.name) continue;
    const ResolvedName& name = *o.name;
    if (name.device != Device::Disk) {
      if (typed.size() < 5 || typed[4] != ':') broken("a device without its colon: " + typed);
      continue;
    }
    checkDosPath(name);
    std::string lastTyped = typed.substr(typed.find_last_of("\\/") + 1);
    if (lastTyped.find_first_of("*?") != std::string::npos) broken("a wildcard in the last component: " + typed);
    Outcome again = resolve(name.resolvedPath, dir);
    bool wild = name.resolvedPath.find_first_of("*?") != std::string::npos;
    if (!wild && (!again.name || again.name->resolvedPath != name.resolvedPath))
      broken("resolved again otherwise: " + name.resolvedPath);
    if (dir != nullptr) checkHostPath(fs, name);
  }
  return 0;
}
