#include "textio/name_resolution.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "rig/failure_of.h"
#include "rig/fault_file_system.h"
#include "rig/scratch_dir.h"

namespace logsift::testing {
namespace {

// Rows that fail leave the last two fields empty, as these are compared only when the name
// resolves.
struct NameCase {
  std::string typed;
  std::string cwd;        // the working directory the name starts from
  int failure;            // 0: resolves
  std::string resolvedPath;    // when it resolves
  std::string hostStart;  // the base directory when it resolves
};

// Puts both outcomes into one string, such as "failure 64" or the resolved path, so that a
// mismatch shows what happened instead.
std::string resolvedOrFailure(const NameCase& c, ResolvedName& out) {
  int number = failureOf([&] { out = resolveName(c.typed, c.cwd); }).value_or(0);
  return number != 0 ? "failure " + std::to_string(number) : out.resolvedPath;
}

std::string component(size_t length) { return std::string(length, 'N'); }

// Without a dot, characters after the eighth become the extension and those after the eleventh are
// dropped: ABCDEFGHIJKLMN gives ABCDEFGH.IJK. With a dot, a part before it that is too long is
// refused, but a long extension is cut to three.
TEST(NameResolution, TypedNamesResolveOrAreRefused) {
  // Nine components of "NNNNNNNN.EEE" fill "C:" plus 9 x 13 = 119 characters.
  std::string deep;
  for (int i = 0; i < 9; ++i) deep += "\\NNNNNNNN.EEE";
  // A leading ".." moves the host base up: from /home/u one leads to /home, two to /, and a third
  // fails. After a component it just cancels that component, which need not exist. The rows with
  // deep mark the length limit: 119 + 10 = 129 characters resolve and 130 fail, and the length of
  // the working directory does not count.
  const NameCase cases[] = {
      {"MYLOGFILE.DAT", "/w", 64, "", ""},
      {"MYLOGFILE", "/w", 0, "C:\\MYLOGFIL.E", "/w"},
      {"mylogfile", "/w", 0, "C:\\MYLOGFIL.E", "/w"},
      {"ABCDEFGHIJKLMN", "/w", 0, "C:\\ABCDEFGH.IJK", "/w"},
      {"name.extension", "/w", 0, "C:\\NAME.EXT", "/w"},
      {"abc.", "/w", 0, "C:\\ABC", "/w"},
      {".hidden", "/w", 64, "", ""},
      {"logs\\.x\\a.log", "/w", 64, "", ""},
      {"a.b.c", "/w", 64, "", ""},
      {"a..b", "/w", 64, "", ""},
      {"...", "/w", 64, "", ""},
      {"...\\a.log", "/w", 64, "", ""},
      {"\\..", "/w", 64, "", ""},
      {"C:\\..\\a.log", "/w", 64, "", ""},
      {"..\\a.log", "/", 64, "", ""},
      {"..\\a.log", "/home/u", 0, "C:\\A.LOG", "/home"},
      {"..\\..\\a.log", "/home/u", 0, "C:\\A.LOG", "/"},
      {"..\\..\\..\\a.log", "/home/u", 64, "", ""},
      {"nosuch\\..\\t.log", "/w", 0, "C:\\T.LOG", "/w"},
      {".\\a\\.\\b\\..\\c.log", "/w", 0, "C:\\A\\C.LOG", "/w"},
      {"a\\\\b.log", "/w", 0, "C:\\A\\B.LOG", "/w"},
      {"a/b.log", "/w", 0, "C:\\A\\B.LOG", "/w"},
      {"*.log", "/w", 64, "", ""},
      {"a?.log", "/w", 64, "", ""},
      {"logs\\a.lo*", "/w", 64, "", ""},
      {"dir*\\a.log", "/w", 0, "C:\\DIR*\\A.LOG", "/w"},
      {"a b.log", "/w", 0, "C:\\A B.LOG", "/w"},
      {"\xE9t\xE9.log", "/w", 0, "C:\\\xE9T\xE9.LOG", "/w"},
      {"C:a.log", "/w", 0, "C:\\A.LOG", "/w"},
      {"c:\\logs\\a.log", "/w", 0, "C:\\LOGS\\A.LOG", "/"},
      {"D:a.log", "/w", 68, "", ""},
      {"d:\\a.log", "/w", 68, "", ""},
      {"1:a.log", "/w", 68, "", ""},
      {"a.log", "", 68, "", ""},
      {"\\a.log", "", 0, "C:\\A.LOG", "/"},
      {"C:" + deep + "\\NNNNNNN.E", "/w", 0, "C:" + deep + "\\NNNNNNN.E", "/"},
      {"C:" + deep + "\\NNNNNNN.EE", "/w", 64, "", ""},
      {deep.substr(1) + "\\NNNNNNN.E", "/a/very/long/working/directory/" + component(200), 0,
       "C:" + deep + "\\NNNNNNN.E", "/a/very/long/working/directory/" + component(200)},
      // The cut comes first: a long typed component counts with its kept characters.
      {"C:" + deep + "\\NNNNNNNNNNNNNNNNNN", "/w", 64, "", ""},
      {"C:" + deep + "\\" + component(7), "/w", 0, "C:" + deep + "\\" + component(7), "/"},
  };
  for (const NameCase& c : cases) {
    ResolvedName r;
    std::string got = resolvedOrFailure(c, r);
    if (c.failure != 0) {
      EXPECT_EQ(got, "failure " + std::to_string(c.failure)) << c.typed;
    } else {
      EXPECT_EQ(got, c.resolvedPath) << c.typed;
      EXPECT_EQ(r.base, c.hostStart) << c.typed;
      EXPECT_EQ(r.device, Device::Disk) << c.typed;
    }
  }
}

TEST(NameResolution, EachForbiddenCharacterIsABadName) {
  // The wildcards * and ? are not in this list because they are refused only in the last
  // component; the table above has DIR* resolving as a directory.
  std::string forbidden = "\"+,:;<=>[]|";
  for (int c = 0; c < 0x20; ++c) forbidden.push_back(static_cast<char>(c));
  for (char c : forbidden) {
    // The colon lands in third and fourth place here, so it is read neither as a drive's (second
    // place) nor as a device's (fifth).
    for (std::string typed : {std::string("ab") + c + "c.log", std::string("dir") + c + "\\a.log"}) {
      EXPECT_EQ(failureOf([&] { resolveName(typed, "/w"); }), 64) << "code " << static_cast<int>(c);
    }
  }
}

// The parts keep the typed case because a file not yet on the host gets its name from them, as the
// new.log and MyNewLog.Fil rows of HostLookup show.
TEST(NameResolution, ComponentsKeepTheirTypedCaseAfterTheCut) {
  ResolvedName r = resolveName("Logs\\mylogfile", "/w");
  EXPECT_EQ(r.parts, (std::vector<std::string>{"Logs", "mylogfil.e"}));
  EXPECT_EQ(r.resolvedPath, "C:\\LOGS\\MYLOGFIL.E");
}

TEST(NameResolution, DeviceNamesAreFourLettersAndAColon) {
  const std::pair<std::string, Device> devices[] = {
      {"KYBD:", Device::Kybd},   {"scrn:", Device::Scrn}, {"Cons:", Device::Cons},
      {"COM1:9600,N,8,1", Device::Com1}, {"com2:", Device::Com2}, {"LPT1:", Device::Lpt1},
      {"lpt2:", Device::Lpt2},   {"LPT3:x", Device::Lpt3}, {"PIPE:", Device::Pipe},
  };
  for (const auto& [typed, device] : devices) EXPECT_EQ(resolveName(typed, "/w").device, device) << typed;
  // Without the colon in fifth place they are disk names.
  EXPECT_EQ(resolveName("KYBD", "/w").resolvedPath, "C:\\KYBD");
  // The fifth character is a dot, so this is an ordinary file name in spite of its start.
  EXPECT_EQ(resolveName("LPT1.TXT", "/w").resolvedPath, "C:\\LPT1.TXT");
  // Here the colon is in fourth place, so the name is taken as a disk name, where a colon is
  // forbidden. LPT4: below has it in fifth place but is not a known device.
  EXPECT_EQ(failureOf([] { resolveName("KYB:", "/w"); }), 64);
  EXPECT_EQ(failureOf([] { resolveName("LPT4:", "/w"); }), 64);
}

// The host path chosen for a name in a real directory.
class HostLookup : public ::testing::Test {
 protected:
  std::string host(const std::string& typed) {
    return findOnHost(fs, resolveName(typed, dir.path())).path;
  }
  void mkdir(const std::string& name) { std::filesystem::create_directory(dir.file(name)); }
  ScratchDir dir;
  FaultFileSystem fs;
};

// Needs a host file system that tells case apart, since three of the files differ only in case.
// For bOTH.lOG no exact match exists, and BOTH.LOG wins because capitals come before small letters
// in byte order.
TEST_F(HostLookup, ComponentsMatchWithoutRegardToCase) {
  mkdir("Logs");
  dir.write("Logs/Day1.LOG", "x");
  dir.write("both.log", "lower");
  dir.write("BOTH.LOG", "upper");
  dir.write("Both.Log", "mixed");
  const std::string base = dir.path();
  const std::pair<std::string, std::string> cases[] = {
      {"logs\\day1.log", base + "/Logs/Day1.LOG"},
      {"LOGS/DAY1.LOG", base + "/Logs/Day1.LOG"},
      {"both.log", base + "/both.log"},  // the exact case wins
      {"Both.Log", base + "/Both.Log"},
      {"bOTH.lOG", base + "/BOTH.LOG"},  // else the first in byte order
      {"logs\\new.log", base + "/Logs/new.log"},
      {"MyNewLogFile", base + "/MyNewLog.Fil"},
      {"logs\\..\\both.log", base + "/both.log"},
  };
  for (const auto& [typed, expected] : cases) EXPECT_EQ(host(typed), expected) << typed;
}

// Only the directories before the last part count for parentMissing; a plain file in the place of
// a directory counts as missing.
TEST_F(HostLookup, AMissingOrPlainFileDirectoryIsReported) {
  dir.write("plain.log", "x");
  ResolvedName missing = resolveName("nodir\\a.log", dir.path());
  EXPECT_TRUE(findOnHost(fs, missing).parentMissing);
  ResolvedName throughFile = resolveName("plain.log\\a.log", dir.path());
  EXPECT_TRUE(findOnHost(fs, throughFile).parentMissing);
  ResolvedName fine = resolveName("plain.log", dir.path());
  EXPECT_FALSE(findOnHost(fs, fine).parentMissing);
}

}  // namespace
}  // namespace logsift::testing
