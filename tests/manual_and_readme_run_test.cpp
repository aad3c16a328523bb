// The manual page and the README against the program: every message the
// program can print is listed in both, with the statement lines that the
// real binary reports for it; the page renders; the README's script and
// keyword-list fix work as shown.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/messages.h"
#include "support/compressed_logs.h"
#include "support/run_binary.h"
#include "support/run_expectations.h"

namespace logsift::testing {
namespace {

// Reads in binary, so carriage returns survive for the comparisons below. A file that cannot be
// opened gives an empty string, which callers meet as text that is not found rather than as an
// error of its own.
std::string sourceFile(const std::string& relative) {
  std::ifstream in(std::string(LOGSIFT_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The manual's roff source as the reader sees its words: comments dropped,
// a request without arguments kept as its name (".TP", ".EE"), one with
// arguments as its arguments, font changes and the page's few escapes
// resolved.
std::vector<std::string> manualLines() {
  // Applied in this order, with \e last: it makes a plain backslash, which an earlier place in the
  // table would let join the letters after it. Source text \efB thus ends as \fB in the result
  // instead of vanishing as a font change.
  static const std::pair<const char*, const char*> kEscapes[] = {
      {"\\fB", ""}, {"\\fI", ""},   {"\\fR", ""},   {"\\fP", ""},   {"\\&", ""},    {"\\-", "-"},
      {"\\(aq", "'"}, {"\\(dq", "\""}, {"\\(lq", "\""}, {"\\(rq", "\""}, {"\\(em", "-"}, {"\\(bu", "*"},
      {"\\e", "\\"},
  };
  std::vector<std::string> lines;
  std::istringstream in(sourceFile("docs/logsift.1"));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(".\\\"", 0) == 0) continue;
    if (!line.empty() && line[0] == '.') {
      // Cutting at the first space drops the request's name, so ".B foo" becomes "foo" while a
      // bare ".TP" stays whole. manualEntry and manualBlock rely on the bare names as markers; a
      // ".TP 4" would come out as "4" and no longer mark an entry.
      size_t space = line.find(' ');
      if (space != std::string::npos) line = line.substr(space + 1);
      if (line.size() >= 2 && line.front() == '"' && line.back() == '"') line = line.substr(1, line.size() - 2);
    }
    for (const auto& [from, to] : kEscapes) {
      // The search goes on behind the replacement, so text just put in is not matched again by the
      // same escape.
      for (size_t at = line.find(from); at != std::string::npos; at = line.find(from, at + std::strlen(to)))
        line.replace(at, std::strlen(from), to);
    }
    lines.push_back(line);
  }
  return lines;
}

// Each run of digits becomes one number, so "4010, 100" gives {100, 4010}. Order and repeats are
// lost, which lets the manual and the README list the same lines in different orders and still
// compare equal.
std::set<int> numbersIn(const std::string& text) {
  std::set<int> numbers;
  std::regex number("[0-9]+");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it)
    numbers.insert(std::stoi(it->str()));
  return numbers;
}

// Each message the program can print, with the number that selects it.
std::map<std::string, int> catalogue() {
  std::map<std::string, int> messages;
  // emplace keeps the first entry, so a text shared by several numbers is filed under the lowest
  // of them.
  for (int n = 1; n <= 255; ++n) messages.emplace(std::string(messageText(n)), n);
  // Assignment replaces whatever number the loop may have filed for this text. Zero tells
  // manualEntry and readmeRow that the message is listed without a number of its own.
  messages["Unprintable error"] = 0;
  return messages;
}

// The manual's entry head for a message, "Message (number), lines 100, 105",
// and the statement lines it lists.
struct ManualEntry {
  // Kept apart from the lines because an entry may be there and list none; an empty set alone
  // could not tell that from a missing entry.
  bool found = false;
  std::set<int> lines;
};

ManualEntry manualEntry(const std::string& message, int number) {
  // With the number, 53 and "File not found" give the head "File not found (53)". Message 0 is
  // sought by its bare text.
  std::string head = number == 0 ? message : message + " (" + std::to_string(number) + ")";
  std::vector<std::string> lines = manualLines();
  std::regex listed(", lines? ([0-9, ]+)$");
  for (size_t i = 1; i < lines.size(); ++i) {
    // A head counts just when it stands directly after a bare .TP, so a mention of the message in
    // running text is passed over. The loop starts at 1 because of this look back.
    if (lines[i - 1] != ".TP") continue;
    if (lines[i].find(head) == std::string::npos) continue;
    ManualEntry entry{true, {}};
    std::smatch m;
    if (std::regex_search(lines[i], m, listed)) entry.lines = numbersIn(m[1]);
    return entry;
  }
  return {};
}

// The README's failure table row for a message: "| 53 | File not found | 4010, 100 | cause |".
struct ReadmeRow {
  bool found = false;
  std::set<int> lines;
};

ReadmeRow readmeRow(const std::string& message, int number) {
  std::istringstream in(sourceFile("README.md"));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("| ", 0) != 0) continue;
    std::vector<std::string> cells;
    // The leading "| " is skipped so that the first cell is the number column. The closing bar
    // adds no cell, and a row like the one shown above splits into exactly four.
    std::istringstream row(line.substr(2));
    for (std::string cell; std::getline(row, cell, '|');) {
      while (!cell.empty() && cell.back() == ' ') cell.pop_back();
      while (!cell.empty() && cell.front() == ' ') cell.erase(0, 1);
      cells.push_back(cell);
    }
    if (cells.size() < 4) continue;
    // One row may serve several numbers, so the number need only be among those in the first cell.
    // Message 0 belongs to the row marked "other".
    bool numbered = number == 0 ? cells[0] == "other" : numbersIn(cells[0]).count(number) > 0;
    // The cell may name several messages separated by commas. Wrapping both sides in separators
    // makes whole names match: "File not found, Path not found" contains ", Path not found," but
    // not ", not found,".
    if (!numbered || (", " + cells[1] + ",").find(", " + message + ",") == std::string::npos) continue;
    return {true, numbersIn(cells[2])};
  }
  return {};
}

TEST(ManualAndReadme, ListEveryMessageOfTheCatalogueWithTheSameLines) {
  for (const auto& [message, number] : catalogue()) {
    SCOPED_TRACE(message);
    ManualEntry entry = manualEntry(message, number);
    ReadmeRow row = readmeRow(message, number);
    // Both found flags are checked because two missing entries would have equal, empty line sets
    // and pass the comparison below.
    EXPECT_TRUE(entry.found) << "the manual has no entry for it";
    EXPECT_TRUE(row.found) << "the README's failure table has no row for it";
    EXPECT_EQ(entry.lines, row.lines);
  }
}

// One run of the binary: what lies in its directory, what it reads from standard input, and the
// message and statement line it must report. The cases are filled in by position, so the order of
// the fields matters.
struct FailureCase {
  const char* what;
  std::string input;                                    // standard input
  std::optional<std::string> ini = iniLines({"ERROR"}); // none: no keyword list
  std::vector<std::pair<std::string, std::string>> files = {};
  std::vector<std::string> directories = {};
  std::vector<std::pair<std::string, std::string>> links = {};  // name, target
  const char* message = "";
  int line = 0;
};

// Each keyword is K and 59 digits, 60 characters, different for each i; with CR, LF and the
// closing zero it takes 63 of the buffer's 64 bytes. The count thus sets the load finely: 825
// keywords hold 49500 characters, 830 hold 49800 and 900 hold 54000.
std::string keywordsOf60(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    char keyword[64];
    std::snprintf(keyword, sizeof keyword, "K%059d\r\n", i);
    text += keyword;
  }
  return text;
}

// Compressed data cut in its middle: what comes before the cut is read,
// then the read is refused.
std::string cutShort(const std::string& packed) { return packed.substr(0, packed.size() / 2); }

std::vector<FailureCase> reachableFailures() {
  const std::string log = filler(6);
  // Has a keyword hit, so that the run with its extract linked to /dev/full has a block to write
  // and meets the device's error.
  const std::string hits = filler(4) + "2026-12-23 08:16:00 db01 postgres[88]: ERROR could not extend file\r\n" +
                           filler(2);
  // Follows the file name's CR on standard input in the two KYBD: cases, where the log itself is
  // typed.
  const std::string keys(300, 'x');
  return {
      {"no keyword list", "app.log\r", std::nullopt, {{"app.log", log}}, {}, {}, "File not found", 4010},
      {"a missing log", "nope.log\r", iniLines({"ERROR"}), {}, {}, {}, "File not found", 100},
      {"an extension cut to three", "report.json\r", iniLines({"ERROR"}), {{"report.json", log}}, {}, {},
       "File not found", 100},
      {"a missing directory", "nodir/x.log\r", iniLines({"ERROR"}), {}, {}, {}, "Path not found", 100},
      {"a directory name cut to 8-and-3", "Downloads/app.log\r", iniLines({"ERROR"}), {{"Downloads/app.log", log}},
       {"Downloads"}, {}, "Path not found", 100},
      {"a long name part", "alternatives.log\r", iniLines({"ERROR"}), {{"alternatives.log", log}}, {}, {},
       "Bad file name", 100},
      {"a second dot", "dpkg.log.1\r", iniLines({"ERROR"}), {{"dpkg.log.1", log}}, {}, {}, "Bad file name", 100},
      {"a four-character name", "abcd\r", iniLines({"ERROR"}), {{"abcd", log}}, {}, {}, "Bad file name", 105},
      {"a two-character name", "ab\r", iniLines({"ERROR"}), {{"ab", log}}, {}, {}, "Illegal function call", 20},
      {"the keyboard as the log", "KYBD:\r" + keys, iniLines({"ERROR"}), {}, {}, {}, "Illegal function call", 270},
      {"a log named like an extract", "app.out\r", iniLines({"ERROR"}), {{"app.out", log}}, {}, {},
       "File already open", 105},
      {"a log named like a summary", "app.sum\r", iniLines({"ERROR"}), {{"app.sum", log}}, {}, {},
       "File already open", 700},
      {"a keyword list ending in blanks", "app.log\r", "ERROR\r\n  ", {{"app.log", log}}, {}, {},
       "Input past end of file", 4040},
      {"an answer without its CR", "app.log\n", iniLines({"ERROR"}), {{"app.log", log}}, {}, {},
       "Input past end of file", 8},
      {"a log of 50 characters", "app.log\r", iniLines({"ERROR"}), {{"app.log", log.substr(0, 50)}}, {}, {},
       "Input past end of file", 120},
      {"a log of 200 characters", "app.log\r", iniLines({"ERROR"}), {{"app.log", log.substr(0, 200)}}, {}, {},
       "Input past end of file", 240},
      {"a directory as the log", "logs.dat\r", iniLines({"ERROR"}), {}, {"logs.dat"}, {}, "Path/File access error",
       100},
      {"another drive", "D:app.log\r", iniLines({"ERROR"}), {{"app.log", log}}, {}, {}, "Device unavailable", 100},
      {"the pipe device", "PIPE:\r", iniLines({"ERROR"}), {}, {}, {}, "Device unavailable", 100},
      {"the screen device as the log", "SCRN:\r", iniLines({"ERROR"}), {}, {}, {}, "Bad file mode", 100},
      {"the keyboard as the extract", "KYBD:abc.log\r" + keys, iniLines({"ERROR"}), {}, {}, {}, "Bad file mode",
       105},
      {"an extract linked to a full device", "full.log\r", iniLines({"ERROR"}), {{"full.log", hits}}, {},
       {{"full.out", "/dev/full"}}, "Device I/O error", 2030},
      {"too many keywords", "app.log\r", keywordsOf60(900), {{"app.log", log}}, {}, {}, "Out of string space", 4040},
      {"keywords that leave the fill no room", "app.log\r", keywordsOf60(825), {{"app.log", log}}, {}, {},
       "Out of string space", 120},
      {"keywords that leave a file no room", "app.log\r", keywordsOf60(830), {{"app.log", log}}, {}, {},
       "Out of memory", 105},
      {"a gzip log cut short", "app.log\r", iniLines({"ERROR"}), {{"app.log", cutShort(gzipWithZlib(filler(60)))}},
       {}, {}, "Path/File access error", 270},
  };
}

class FailureARunMeets : public ::testing::TestWithParam<FailureCase> {};

// googletest finds this by argument lookup and prints the case's description; without it a failure
// would show the struct's raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

TEST_P(FailureARunMeets, IsReportedAtItsLineAndListedThere) {
  const FailureCase& c = GetParam();
  ScratchDir dir;
  if (c.ini) dir.write("logsift.ini", *c.ini);
  // Directories come before files, since "Downloads/app.log" can be written only once its
  // directory exists.
  for (const std::string& d : c.directories) std::filesystem::create_directory(dir.file(d));
  for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
  for (const auto& [name, target] : c.links) std::filesystem::create_symlink(target, dir.file(name));
  RunResult run = runLogsift(dir, c.input);
  // The binary exits with 0 even when it reports a failure, so the screen is what tells the
  // outcome.
  EXPECT_EQ(run.exitCode, 0);
  std::smatch m;
  // The report must be the last thing on the screen. The message part cannot cross a line end, so
  // it is the text of that one line, and the address may be any two groups of four hexadecimal
  // digits.
  std::regex report("\r\n([^\r\n]*) in line ([0-9]+) of module LOGSIFT  at address [0-9A-F]{4}:[0-9A-F]{4}\r\n$");
  ASSERT_TRUE(std::regex_search(run.stdoutBytes, m, report)) << run.stdoutBytes;
  EXPECT_EQ(m[1].str(), c.message);
  EXPECT_EQ(std::stoi(m[2].str()), c.line);
  // A message missing from the catalogue makes at() throw, which fails the case.
  int number = catalogue().at(c.message);
  // This checks one direction: the line seen in the run is listed. That a listed line can be
  // reached is not tested here.
  EXPECT_EQ(manualEntry(c.message, number).lines.count(c.line), 1u) << "the manual does not list the line";
  EXPECT_EQ(readmeRow(c.message, number).lines.count(c.line), 1u) << "the README does not list the line";
}

INSTANTIATE_TEST_SUITE_P(Runs, FailureARunMeets, ::testing::ValuesIn(reachableFailures()),
                         [](const auto& param) {
                           // googletest takes only letters, digits and underscores in these names
                           // and needs them distinct, so two descriptions must not differ in
                           // blanks or punctuation alone. "a log of 50 characters" becomes
                           // "alogof50characters".
                           std::string name;
                           for (char ch : std::string(param.param.what))
                             if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                           return name;
                         });

// Standard output and the exit status of a shell command.
struct ShellResult {
  std::string output;
  // Stays -1 when the shell could not be started or did not exit by itself, so it never equals a
  // real exit status.
  int status = -1;
};

ShellResult shell(const std::string& command) {
  ShellResult result;
  // The redirection is appended to the text and so binds to the last command of a list or
  // pipeline. In the calls below that is the script or xargs, whose error output is then compared
  // along with the rest.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  // Reads to the end before pclose, so that a command with much output does not block on a full
  // pipe or lose its reader.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
  int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool haveGroff() { return shell("command -v groff").status == 0; }

TEST(ManualPage, RendersWithoutWarningsAndCoversFilesNamesAndMessages) {
  if (!haveGroff()) GTEST_SKIP() << "groff is not installed";
  const std::string page = LOGSIFT_MANUAL;  // as the build makes it, with its version
  // -ww turns on all warnings and -z suppresses the page itself, so whatever is left in the output
  // is a complaint.
  ShellResult warnings = shell("groff -man -Tutf8 -ww -z '" + page + "'");
  EXPECT_EQ(warnings.status, 0);
  EXPECT_EQ(warnings.output, "");
  // The options after -P go to the terminal driver and turn off escape sequences and overstriking,
  // which would otherwise split the words sought below.
  ShellResult rendered = shell("groff -man -Tutf8 -P-cbou '" + page + "'");
  ASSERT_EQ(rendered.status, 0);
  // Words as a reader meets them: no line breaks or runs of blanks between them.
  std::string text = std::regex_replace(rendered.output, std::regex("\\s+"), " ");
  for (const char* topic : {"logsift.ini", ".out", ".sum", "at most 8 characters", "LOGSIFT_SPOOL_DIR", "TZ",
                            "EXIT STATUS", "Redo from start", "*Break*", "Hit any key to return to system"})
    EXPECT_NE(text.find(topic), std::string::npos) << topic;
  for (const auto& [message, number] : catalogue()) EXPECT_NE(text.find(message), std::string::npos) << message;
}

// A block of text that starts with a given line: in the README an indented
// code block, in the manual an example between .EX and .EE.
std::string readmeBlock(const std::string& firstLine) {
  std::istringstream in(sourceFile("README.md"));
  std::string block;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (!inside && line == "    " + firstLine) inside = true;
    if (!inside) continue;
    // The first line not indented by four blanks ends the block, and an empty line is one of
    // those. A script shown in the README therefore cannot contain an unindented empty line.
    if (line.rfind("    ", 0) != 0) break;
    block += line.substr(4) + "\n";
  }
  return block;
}

// Works on the resolved lines, so the manual's escapes do not stand in the way of a character for
// character comparison with the README's block. An unknown first line gives an empty string.
std::string manualBlock(const std::string& firstLine) {
  std::string block;
  bool inside = false;
  for (const std::string& line : manualLines()) {
    if (!inside && line == firstLine) inside = true;
    if (!inside) continue;
    if (line == ".EE") break;
    block += line + "\n";
  }
  return block;
}

// Runs the script exactly as the README prints it. The script and its results live in one
// directory and the logs in another, so a file left in the wrong place shows up in workEntries.
class SiftScript : public ::testing::Test {
 protected:
  void SetUp() override {
    script_ = readmeBlock("#!/bin/sh");
    // Must come first: were both blocks missing, they would be equal as empty strings and the next
    // check would pass. A fatal failure here also keeps the test body from running.
    ASSERT_NE(script_, "");
    ASSERT_EQ(script_, manualBlock("#!/bin/sh")) << "the README and the manual show different scripts";
    ASSERT_EQ(script_, sourceFile("examples/sift")) << "the README shows another script than the one installed";
    work_.write("sift", script_);
    logs_.write("my-application.log.1", hitLog(0));
  }
  // Every log has one ERROR line; an even seed adds one PANIC line, and the seed also varies the
  // filler between them. Seed 7 gives no PANIC and asks for 3 + 2 = 5 in the middle, so logs mixed
  // up between runs tend to show.
  static std::string hitLog(int seed) {
    return filler(4, seed) + "2026-12-23 08:16:00 db01 postgres[88]: ERROR could not extend file\r\n" +
           filler(3 + seed % 5, seed + 1) + (seed % 2 == 0 ? "2026-12-23 08:17:00 db01 app: PANIC now\r\n" : "") +
           filler(2, seed + 2);
  }
  // The tested binary's directory stands first, so the script's plain "logsift" is that one and
  // not an installed one.
  std::string path() const {
    return std::filesystem::path(LOGSIFT_BINARY).parent_path().string() + ":/usr/bin:/bin";
  }
  // The arguments are pasted into a shell command unchanged, so callers put their own quotes
  // around paths.
  ShellResult sift(const std::string& arguments) {
    return shell("cd '" + work_.path() + "' && PATH='" + path() + "' sh ./sift " + arguments);
  }
  // Hidden names are included, which is how a leftover directory starting with ".sift." is
  // noticed.
  std::set<std::string> workEntries() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(work_.path())) names.insert(e.path().filename().string());
    return names;
  }
  std::string script_;
  ScratchDir work_;
  ScratchDir logs_;
};

TEST_F(SiftScript, SucceedsOnALogOfAnyNameAndLeavesOnlyItsTwoFiles) {
  work_.write("logsift.ini", iniLines({"ERROR", "PANIC"}));
  // An old summary under the result's own name, which the run must replace and not append to.
  work_.write("my-application.log.1.sum", "STALE          9 \r\n");
  // Names a script of the shared link would have used or replaced.
  work_.write("in.log", "my own notes\r\n");
  work_.write("sift.log", "my own notes\r\n");
  ShellResult r = sift("'" + logs_.file("my-application.log.1") + "'");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "");
  // The keyword is padded to 14 columns before the count. hitLog(0) holds one ERROR and, its seed
  // being even, one PANIC.
  EXPECT_EQ(work_.read("my-application.log.1.sum"),
            "ERROR" + std::string(9, ' ') + " 1 \r\n" + "PANIC" + std::string(9, ' ') + " 1 \r\n");
  EXPECT_NE(work_.read("my-application.log.1.out").find("< ERROR >\r\n"), std::string::npos);
  EXPECT_EQ(work_.read("in.log"), "my own notes\r\n");
  EXPECT_EQ(work_.read("sift.log"), "my own notes\r\n");
  EXPECT_EQ(workEntries(), (std::set<std::string>{"logsift.ini", "sift", "in.log", "sift.log",
                                                  "my-application.log.1.out", "my-application.log.1.sum"}));

  // Into another directory, given second.
  ScratchDir into;
  r = sift("'" + logs_.file("my-application.log.1") + "' '" + into.path() + "'");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(into.read("my-application.log.1.sum"), work_.read("my-application.log.1.sum"));
}

TEST_F(SiftScript, TellsAFailureByTheLastScreenLine) {
  struct Case {
    const char* what;
    bool keywordList;
    std::string log;
    int status;
    std::string said;  // what the script writes, up to the code address
  };
  logs_.write("short.log", filler(1));
  const Case cases[] = {
      {"no keyword list", false, logs_.file("my-application.log.1"), 1,
       "sift: File not found in line 4010 of module LOGSIFT  at address "},
      {"a log too short", true, logs_.file("short.log"), 1,
       "sift: Input past end of file in line 120 of module LOGSIFT  at address "},
      {"no such log", true, logs_.file("none.log"), 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The directory is shared by all cases, so the list left by an earlier one has to go before a
    // case without a list.
    std::filesystem::remove(work_.file("logsift.ini"));
    if (c.keywordList) work_.write("logsift.ini", iniLines({"ERROR"}));
    std::string name = std::filesystem::path(c.log).filename().string();
    // Old results are planted under the names this run would write, so that a failed run which
    // left them would be caught.
    work_.write(name + ".out", "STALE\r\n");
    work_.write(name + ".sum", "STALE          9 \r\n");
    ShellResult r = sift("'" + c.log + "'");
    EXPECT_EQ(r.status, c.status) << r.output;
    // The case with nothing said ends with status 2 because the log does not exist; its old files
    // are not examined.
    if (!c.said.empty()) {
      EXPECT_EQ(r.output.substr(0, c.said.size()), c.said);
      // The min keeps substr from throwing when the output is shorter than expected, so the test
      // fails with the output shown instead.
      EXPECT_TRUE(std::regex_match(r.output.substr(std::min(c.said.size(), r.output.size())),
                                   std::regex("[0-9A-F]{4}:[0-9A-F]{4}\n")))
          << r.output;
      EXPECT_FALSE(work_.exists(name + ".sum")) << "an old summary beside the new extract";
      EXPECT_NE(work_.read(name + ".out"), "STALE\r\n") << "an old extract looks like the result";
    }
  }
  std::set<std::string> left = workEntries();
  EXPECT_EQ(std::count_if(left.begin(), left.end(), [](const std::string& n) { return n.rfind(".sift.", 0) == 0; }),
            0)
      << "a run's own directory was left behind";
}

// The README's recipe for a directory of logs, every run at once: each
// log gets the files that a run of logsift on it alone writes.
TEST_F(SiftScript, ManyRunsAtOnceGiveEachLogItsOwnFiles) {
  work_.write("logsift.ini", iniLines({"ERROR", "PANIC", "GET"}));
  constexpr int kLogs = 12;
  // Removes the fixture's log, since find would otherwise hand it to the script as a thirteenth.
  std::filesystem::remove(logs_.file("my-application.log.1"));
  for (int i = 0; i < kLogs; ++i) logs_.write("app-" + std::to_string(i) + ".log.1", hitLog(i));
  // Each run gets one log, with as many runs at once as there are logs. xargs returns a nonzero
  // status if one of its runs fails, so the single status below covers all twelve.
  ShellResult r = shell("cd '" + work_.path() + "' && find '" + logs_.path() +
                        "' -maxdepth 1 -type f -print0 | PATH='" + path() + "' xargs -0 -n 1 -P " +
                        std::to_string(kLogs) + " sh ./sift");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "");
  for (int i = 0; i < kLogs; ++i) {
    std::string name = "app-" + std::to_string(i) + ".log.1";
    SCOPED_TRACE(name);
    ScratchDir alone;
    alone.write("logsift.ini", iniLines({"ERROR", "PANIC", "GET"}));
    // The comparison run uses a short name that the binary accepts itself; the script's results
    // carry the log's full name, but their contents must be the same.
    alone.write("in.log", hitLog(i));
    ASSERT_EQ(runLogsift(alone, "in.log\r").exitCode, 0);
    ASSERT_NE(alone.read("in.sum"), "");
    EXPECT_EQ(work_.read(name + ".out"), alone.read("in.out"));
    EXPECT_EQ(work_.read(name + ".sum"), alone.read("in.sum"));
  }
  // For twelve logs that is 2 + 24 = 26 entries, so no temporary directory remains.
  EXPECT_EQ(workEntries().size(), 2u + 2 * kLogs) << "the list, the script and two files a log";
}

// The README's fix for a keyword list with line feeds alone, run twice.
TEST(ReadmeLineEndFix, GivesCrLfOnceAndKeepsItWhenRunAgain) {
  // The pattern takes all carriage returns at the line's end and puts back one. "ERROR" gains a CR
  // in the first round, and "ERROR" with its CR stays as it is in the second.
  const std::string fix = "sed -i 's/\\r*$/\\r/' logsift.ini";
  // Ties the command run here to the one printed: changing either alone fails the test.
  ASSERT_NE(sourceFile("README.md").find("`" + fix + "`"), std::string::npos);
  ScratchDir dir;
  dir.write("logsift.ini", "ERROR\nWARN\nFATAL\n");
  for (int round = 0; round < 2; ++round) {
    ShellResult r = shell("cd '" + dir.path() + "' && " + fix);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(dir.read("logsift.ini"), iniLines({"ERROR", "WARN", "FATAL"})) << "round " << round;
  }
  // The log does not exist, but the keywords are shown before it is opened, which is enough to see
  // that the list was read. The three lines take 7 + 6 + 7 = 20 characters.
  std::string screen = runLogsift(dir, "nope.log\r").stdoutBytes;
  EXPECT_EQ(screen.substr(0, 20), "ERROR\r\nWARN\r\nFATAL\r\n");
}

}  // namespace
}  // namespace logsift::testing
