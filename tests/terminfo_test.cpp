// Whether a terminal can move the cursor, from its compiled terminfo
// entry: the two formats, the capabilities asked for, entries that cannot
// be read, where entries are looked for, and the warning it gives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/terminal_posix.h"
#include "platform/terminfo.h"
#include "rig/scratch_dir.h"

namespace logsift {
namespace {

using testing::ScratchDir;

// Writes the low byte first: 0432 is 0x11A and becomes 1A 01. Negative values keep their two's
// complement bytes, so -1 gives FF FF and -2 gives FE FF.
void putShort(std::string& bytes, int value) {
  bytes += static_cast<char>(value & 0xFF);
  bytes += static_cast<char>((value >> 8) & 0xFF);
}

// A compiled entry (term(5)); the numbers are all absent.
struct Entry {
  int magic = 0432;
  std::string names = "test|a test terminal";
  std::string booleans = std::string(2, '\1');
  int numbers = 3;
  // Eleven offsets, so that index 10, the place of cup, is the last one; -1 marks a string as
  // absent.
  std::vector<int> strings = std::vector<int>(11, -1);
};

// Joins the parts in the order the format fixes: header, names, booleans, pad, numbers, string
// offsets, string table. The default entry comes to 12 + 21 + 2 + 1 + 6 + 22 + 17 = 81 bytes.
std::string compiled(const Entry& e) {
  std::string table = "\x1b[%i%p1%d;%p2%dH";
  table += '\0';
  std::string bytes;
  for (int v : {e.magic, static_cast<int>(e.names.size()) + 1, static_cast<int>(e.booleans.size()), e.numbers,
                static_cast<int>(e.strings.size()), static_cast<int>(table.size())})
    putShort(bytes, v);
  bytes += e.names;
  bytes += '\0';
  bytes += e.booleans;
  // The numbers must start at an even offset. The default entry has 35 bytes here and gets a pad
  // byte; a name one character longer makes it 36, and none is added.
  if (bytes.size() % 2 != 0) bytes += '\0';
  // Bytes of FF read as -1 in two bytes or in four, so the numbers are absent in both formats.
  bytes += std::string(static_cast<size_t>(e.numbers) * (e.magic == 01036 ? 4 : 2), '\xFF');
  for (int offset : e.strings) putShort(bytes, offset);
  return bytes + table;
}

// Offset 0 is the start of the table, where compiled() puts the cursor string. The entry must come
// with at least 11 strings.
Entry withCursorAddress(Entry e) {
  e.strings[10] = 0;
  return e;
}

TEST(Terminfo, AnEntryMovesTheCursorWhenItHasCursorAddressing) {
  Entry hardcopy = withCursorAddress({});
  hardcopy.booleans = std::string(8, '\0');
  hardcopy.booleans[7] = 1;
  Entry wide = withCursorAddress({});
  wide.magic = 01036;
  Entry cancelled;
  cancelled.strings[10] = -2;
  Entry fewStrings;
  fewStrings.strings.resize(10);
  Entry evenNames = withCursorAddress({});
  evenNames.names = "test|a test terminal.";  // no pad byte before the numbers
  Entry badMagic = withCursorAddress({});
  badMagic.magic = 0433;
  struct Case {
    const char* what;
    std::string bytes;
    CursorMotion motion;
  };
  // Whole, this entry has 81 bytes. Without its last 26 it ends after 55, inside the offsets
  // (bytes 42 to 63), so the one for cup at 62 is lost. Seven bytes do not even fill the 12-byte
  // header.
  const std::string moves = compiled(withCursorAddress({}));
  const Case cases[] = {
      {"cursor addressing", moves, CursorMotion::Moves},
      {"none", compiled({}), CursorMotion::Cannot},
      {"cancelled", compiled(cancelled), CursorMotion::Cannot},
      {"fewer strings than cup's place", compiled(fewStrings), CursorMotion::Cannot},
      {"a hardcopy terminal", compiled(hardcopy), CursorMotion::Cannot},
      {"32-bit numbers", compiled(wide), CursorMotion::Moves},
      {"no pad byte", compiled(evenNames), CursorMotion::Moves},
      {"another magic number", compiled(badMagic), CursorMotion::Unknown},
      {"cut in its strings", moves.substr(0, moves.size() - 26), CursorMotion::Unknown},
      {"cut in its header", moves.substr(0, 7), CursorMotion::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cursorMotionOfEntry(c.bytes), c.motion);
  }
}

TEST(Terminfo, EntriesAreFoundUnderTheFirstLetterOrItsCodeInTheFirstDirectoryThatHasThem) {
  ScratchDir first, second;
  // The second name is a letter's code in hex: 6d is m, so "moving" belongs there and "lineonly"
  // under l.
  for (const char* sub : {"l", "6d"}) {
    ::mkdir(first.file(sub).c_str(), 0755);
    ::mkdir(second.file(sub).c_str(), 0755);
  }
  // The same name means Cannot in the first directory and Moves in the second, so the answer tells
  // which one was read.
  first.write("l/lineonly", compiled({}));
  second.write("l/lineonly", compiled(withCursorAddress({})));
  second.write("6d/moving", compiled(withCursorAddress({})));
  second.write("l/notanentry", "");
  const std::vector<std::string> dirs = {first.path(), second.path()};
  EXPECT_EQ(cursorMotionOf("lineonly", dirs), CursorMotion::Cannot);
  EXPECT_EQ(cursorMotionOf("moving", dirs), CursorMotion::Moves);
  EXPECT_EQ(cursorMotionOf("absent", dirs), CursorMotion::Unknown);
  EXPECT_EQ(cursorMotionOf("notanentry", dirs), CursorMotion::Unknown);
  EXPECT_EQ(cursorMotionOf("", dirs), CursorMotion::Unknown);
  // A name that would lead out of the directories names no entry.
  EXPECT_EQ(cursorMotionOf("../" + second.path().substr(second.path().rfind('/') + 1) + "/l/lineonly",
                           {first.file("l")}),
            CursorMotion::Unknown);

  // The entries of this system, where it has them.
  const std::vector<std::string> system = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
  if (cursorMotionOf("xterm", system) == CursorMotion::Unknown) GTEST_SKIP() << "no terminfo database";
  EXPECT_EQ(cursorMotionOf("xterm", system), CursorMotion::Moves);
  EXPECT_EQ(cursorMotionOf("dumb", system), CursorMotion::Cannot);
}

// Sets a variable for one scope, or unsets it when the value is nullptr, and puts the earlier
// state back at the end. The name is kept as a pointer and must outlive the object.
class Environment {
 public:
  Environment(const char* name, const char* value) : name_(name) {
    // Copied at once, since the setenv or unsetenv below may invalidate what getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~Environment() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Terminfo, TheDirectoriesAreTheEnvironmentsThenTheSystems) {
  Environment own("TERMINFO", "/own");
  Environment home("HOME", "/home/op");
  Environment list("TERMINFO_DIRS", "/a::/b");
  const std::vector<std::string> system = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
  // The empty item in "/a::/b" stands for the system's three directories, so they come between /a
  // and /b and then once more at the end: ten places in all.
  std::vector<std::string> want = {"/own", "/home/op/.terminfo", "/a"};
  want.insert(want.end(), system.begin(), system.end());
  want.push_back("/b");
  want.insert(want.end(), system.begin(), system.end());
  EXPECT_EQ(terminfoDirectories(), want);
}

TEST(DumbTerminal, OneWarningLineForATerminalThatCannotMoveTheCursor) {
  ScratchDir db;
  ::mkdir(db.file("l").c_str(), 0755);
  ::mkdir(db.file("x").c_str(), 0755);
  db.write("l/lineonly", compiled({}));
  db.write("x/xterm", compiled(withCursorAddress({})));
  const std::vector<std::string> dirs = {db.path()};
  struct Case {
    const char* term;
    bool warns;
  };
  // "dumb" has no entry in this database and must still warn. A name without an entry, an empty
  // one and an unset TERM must not.
  const Case cases[] = {{"dumb", true}, {"lineonly", true}, {"xterm", false}, {"unheard-of", false},
                        {"", false},    {nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term == nullptr ? "unset" : c.term);
    std::string warning = dumbTerminalWarning(c.term, dirs);
    EXPECT_EQ(!warning.empty(), c.warns);
    if (!c.warns) continue;
    EXPECT_EQ(warning.find('\n'), warning.size() - 1);
    EXPECT_NE(warning.find(std::string("TERM=") + c.term), std::string::npos) << warning;
    EXPECT_NE(warning.find("needs an ANSI terminal"), std::string::npos) << warning;
    EXPECT_NE(warning.find("redirected standard output"), std::string::npos) << warning;
  }
  // The environment's bytes do not reach the terminal as they are.
  db.write("l/line\x1b[2J", compiled({}));
  // The entry is stored under the raw name, so the lookup has to use the bytes as given; the
  // replacement by ? belongs to the shown text alone.
  std::string shown = dumbTerminalWarning("line\x1b[2J", dirs);
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
  EXPECT_NE(shown.find("TERM=line?[2J"), std::string::npos) << shown;
}

}  // namespace
}  // namespace logsift
