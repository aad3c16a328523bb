/*
 * Finds a terminal type's compiled terminfo entry and decides from its bytes whether the cursor
 * can be moved. The search list comes from the environment and the system directories; the first
 * file that can be read is parsed in place, and its answer is final.
 */
#include <cstdio>
#include <cstdlib>

#include "platform/file_head.h"
#include "platform/terminfo.h"

namespace logsift {

namespace {

constexpr const char* kSystemDirectories[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
// Compiled entries are at most 32 KiB (the extended format's limit).
constexpr size_t kLongestEntry = 32768;

// term(5): the magic numbers of the two formats, and the places of the two
// capabilities asked for among the booleans and the strings.
constexpr int kLegacyMagic = 0432;  // numbers of 2 bytes
constexpr int kWideMagic = 01036;   // numbers of 4 bytes
constexpr size_t kHeaderBytes = 12;
constexpr size_t kHardcopyBoolean = 7;  // hc
constexpr size_t kCursorAddressString = 10;  // cup

// Little-endian and signed: FF FF gives -1 and FE FF gives -2. The caller must make sure that both
// bytes exist.
int shortAt(std::string_view bytes, size_t at) {
  auto low = static_cast<unsigned char>(bytes[at]);
  auto high = static_cast<unsigned char>(bytes[at + 1]);
  return static_cast<short>(static_cast<unsigned short>(low | high << 8));
}

void addSystemDirectories(std::vector<std::string>& directories) {
  for (const char* d : kSystemDirectories) directories.emplace_back(d);
}

}  // namespace

std::vector<std::string> terminfoDirectories() {
  std::vector<std::string> directories;
  if (const char* own = std::getenv("TERMINFO"); own != nullptr && *own != '\0') directories.emplace_back(own);
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    directories.push_back(std::string(home) + "/.terminfo");
  // An empty element stands for the system directories at its place: "a::b" gives a, the system's,
  // then b. A trailing colon leaves an empty last element, which counts too.
  if (const char* list = std::getenv("TERMINFO_DIRS"); list != nullptr && *list != '\0') {
    std::string_view rest(list);
    for (;;) {
      size_t colon = rest.find(':');
      std::string_view one = rest.substr(0, colon);
      if (one.empty()) {
        addSystemDirectories(directories);
      } else {
        directories.emplace_back(one);
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  addSystemDirectories(directories);
  return directories;
}

CursorMotion cursorMotionOfEntry(std::string_view entry) {
  if (entry.size() < kHeaderBytes) return CursorMotion::Unknown;
  int magic = shortAt(entry, 0);
  if (magic != kLegacyMagic && magic != kWideMagic) return CursorMotion::Unknown;
  int names = shortAt(entry, 2), booleans = shortAt(entry, 4), numbers = shortAt(entry, 6),
      strings = shortAt(entry, 8);
  // A negative count would turn into a huge size_t in the sums below.
  if (names < 0 || booleans < 0 || numbers < 0 || strings < 0) return CursorMotion::Unknown;
  // The sections follow one another without markers, so each start is the sum of the sizes before
  // it. In a legacy entry with 20 name bytes, 37 booleans and 15 numbers, the booleans start at 32
  // and end at 69, padding gives 70, and the string offsets start at 100.
  size_t at = kHeaderBytes + static_cast<size_t>(names);
  size_t booleansAt = at;
  at += static_cast<size_t>(booleans);
  at += at % 2;  // the numbers start on an even byte
  at += static_cast<size_t>(numbers) * (magic == kWideMagic ? 4 : 2);
  size_t stringsAt = at;
  // This one check also covers the boolean read next, since the booleans lie before the string
  // offsets.
  if (stringsAt + 2 * static_cast<size_t>(strings) > entry.size()) return CursorMotion::Unknown;
  // An entry may store fewer booleans than are defined; one past its count is absent.
  if (static_cast<size_t>(booleans) > kHardcopyBoolean && entry[booleansAt + kHardcopyBoolean] == 1)
    return CursorMotion::Cannot;
  // An offset below zero: absent (-1) or cancelled (-2).
  if (static_cast<size_t>(strings) <= kCursorAddressString) return CursorMotion::Cannot;
  // Only the sign is used; the offset itself is not followed into the string table.
  return shortAt(entry, stringsAt + 2 * kCursorAddressString) < 0 ? CursorMotion::Cannot : CursorMotion::Moves;
}

CursorMotion cursorMotionOf(std::string_view term, const std::vector<std::string>& directories) {
  if (term.empty() || term.front() == '.' || term.find('/') != std::string_view::npos ||
      term.find('\0') != std::string_view::npos)
    return CursorMotion::Unknown;
  char hex[3];
  // Without the cast a byte such as 0xC3 could be sign-extended, and the buffer would keep "ff"
  // instead of "c3".
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term.front()));
  for (const std::string& directory : directories) {
    // For "xterm" this tries x/xterm, then 78/xterm, before the next directory.
    for (const std::string& letter : {std::string(1, term.front()), std::string(hex)}) {
      std::string path = directory + "/" + letter + "/" + std::string(term);
      std::optional<std::string> entry = readRegularFileHead(path, kLongestEntry);
      // A malformed entry ends the search as Unknown; later directories are not tried.
      if (entry) return cursorMotionOfEntry(*entry);
    }
  }
  return CursorMotion::Unknown;
}

}  // namespace logsift
