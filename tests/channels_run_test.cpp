// The real binary opening the names an operator types: devices, missing
// files and directories, bad names, and what happens to the output files.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "support/run_binary.h"

namespace logsift::testing {
namespace {

// The expected text stops after "at address " because the rest is left unchecked. The leading CR
// LF belongs to the match, so a position found with this text points at that line end and not at
// the message's first letter.
std::string failureText(const std::string& message, int line) {
  return "\r\n" + message + " in line " + std::to_string(line) + " of module LOGSIFT  at address ";
}

std::string filler(size_t n) { return std::string(n, 'x'); }

// One run of the first test: what is laid out beforehand, what is typed, and what must be left
// afterwards.
struct E2eCase {
  std::string what;
  std::string input;                          // the answer and what follows it on standard input
  std::map<std::string, std::string> files;   // present before the run
  std::vector<std::string> directories;       // present before the run
  std::string failure;                        // message text; empty for a normal end
  // Compared only when failure is not empty, so the rows for a normal end carry 0.
  int line;
  // Names left out of this map are not checked. "<present>" asks only that the file exists,
  // whatever it holds.
  std::map<std::string, std::string> after;   // files after the run ("<absent>" for none)
};

TEST(EndToEndChannels, TypedNamesOpenOrFailAsTheOperatorWouldSee) {
  // 150 + 7 + 150 = 307 characters, with one keyword in the middle, so a full run counts one hit.
  const std::string log = filler(150) + " ERROR " + filler(150);
  // The keyword, spaces to the next print zone, the number text of 1.
  const std::string oneHit = "ERROR" + std::string(9, ' ') + " 1 \r\n";
  // The line number tells how far a run got: 100 for a log name that does not open, 105 for the
  // extract, 120 for input that ends too early. The files left behind must agree with it. The
  // 50-character log fails at 120, after the extract was emptied but with the old summary still
  // whole, while the log without hits runs to its end and empties both. A nine-letter name without
  // an extension is split after eight letters, so MYLOGFILE opens MYLOGFIL.E.
  const E2eCase cases[] = {
      {"the screen as the input log", "SCRN:\r", {}, {}, "Bad file mode", 100, {{"S.out", "<absent>"}}},
      {"the screen in lower case", "scrn:\r", {}, {}, "Bad file mode", 100, {}},
      {"a printer as the input log", "LPT1:\r", {}, {}, "Bad file mode", 100, {}},
      {"the pipe device", "PIPE:\r", {}, {}, "Device unavailable", 100, {{"P.out", "<absent>"}}},
      {"a serial port", "COM1:\r", {}, {}, "Device unavailable", 100, {}},
      {"another drive", "D:\\A.LOG\r", {}, {}, "Device unavailable", 100, {}},
      {"the keyboard as the input log", "KYBD:\r" + filler(201), {}, {}, "Illegal function call", 270,
       {{"K.out", ""}, {"K.sum", "<absent>"}}},
      {"the keyboard running dry in the first window", "KYBD:\r" + filler(150), {}, {},
       "Input past end of file", 120, {{"K.out", ""}}},
      {"a missing input log", "none.log\r", {}, {}, "File not found", 100, {{"none.out", "<absent>"}}},
      {"a missing directory", "nodir\\a.log\r", {}, {}, "Path not found", 100, {}},
      {"a directory as the input log", "logs.dat\r", {}, {"logs.dat"}, "Path/File access error", 100, {}},
      {"a nine-letter name with an extension", "MYLOGFILE.DAT\r", {}, {}, "Bad file name", 100, {}},
      {"a directory as the extract name", "day.log\r", {{"day.log", log}}, {"day.out"}, "Path/File access error",
       105, {{"day.sum", "<absent>"}}},
      {"the extract name is the input log", "day.OUT\r", {{"day.out", log}}, {}, "File already open", 105,
       {{"day.out", log}}},
      {"a short log empties an existing extract", "short.log\r",
       {{"short.log", filler(50)}, {"short.out", "old hits"}, {"short.sum", "old summary"}}, {},
       "Input past end of file", 120, {{"short.out", ""}, {"short.sum", "old summary"}}},
      {"a log without hits empties an existing extract", "day.log\r",
       {{"day.log", filler(400)}, {"day.out", "old hits"}, {"day.sum", "old summary"}}, {}, "", 0,
       {{"day.out", ""}, {"day.sum", ""}}},
      {"a lower-case name opens the upper-case file", "day.log\r", {{"DAY.LOG", log}}, {}, "", 0,
       {{"DAY.LOG", log}, {"day.out", "<present>"}, {"day.sum", oneHit}}},
      {"a step into a missing directory and out again", "nosuch\\..\\t.log\r", {{"t.log", log}}, {}, "", 0,
       {{"t.sum", oneHit}}},
      {"a nine-letter name without an extension", "MYLOGFILE\r", {{"MYLOGFIL.E", log}}, {}, "", 0,
       {{"MYLOG.sum", oneHit}}},
  };
  for (const E2eCase& c : cases) {
    // A new directory for each case, so no output of one run can satisfy the checks of the next.
    ScratchDir dir;
    // ERROR is the sole keyword, which is why an expected summary is either empty or the single
    // line in oneHit.
    dir.write("logsift.ini", "ERROR\r\n");
    for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
    for (const std::string& d : c.directories) std::filesystem::create_directory(dir.file(d));
    RunResult r = runLogsift(dir, c.input);
    // A run that ends in a failure message exits with 0 as well, so the outcome has to be read
    // from the screen text and the files.
    EXPECT_EQ(r.exitCode, 0) << c.what;
    if (c.failure.empty()) {
      // Every failure message contains " in line ", so its absence shows that none was printed,
      // whichever it might have been.
      EXPECT_EQ(r.stdoutBytes.find(" in line "), std::string::npos) << c.what << "\n" << r.stdoutBytes;
    } else {
      size_t at = r.stdoutBytes.find(failureText(c.failure, c.line));
      EXPECT_NE(at, std::string::npos) << c.what << "\n" << r.stdoutBytes;
      // The message is the last thing written.
      if (at != std::string::npos) {
        // Starting at at + 2 steps over the CR LF that opens the message. The next CR LF is then
        // the one that closes it, and the output must end right behind it. If there were none,
        // npos + 2 would wrap to 1, which cannot equal the size.
        EXPECT_EQ(r.stdoutBytes.find("\r\n", at + 2) + 2, r.stdoutBytes.size()) << c.what;
      }
    }
    for (const auto& [name, bytes] : c.after) {
      if (bytes == "<present>") {
        EXPECT_TRUE(dir.exists(name)) << c.what << ": " << name;
      } else {
        // A missing file reads as "<absent>", so this one comparison covers both contents and
        // absence.
        EXPECT_EQ(dir.read(name), bytes) << c.what << ": " << name;
      }
    }
  }
}

// An output name that reaches the log, or the extract, through a link is
// the same file: its open fails as the same name's does, before anything
// is cut, and what the run wrote before is closed complete.
TEST(EndToEndChannels, AnOutputLinkedToAnOpenFileIsRefusedAndCutsNothing) {
  const std::string log = filler(150) + " ERROR " + filler(150);
  // An undisturbed run on the same log supplies the extract that the cases failing at 700 must
  // still leave complete.
  ScratchDir reference;
  reference.write("logsift.ini", "ERROR\r\n");
  reference.write("s.log", log);
  ASSERT_EQ(runLogsift(reference, "s.log\r").exitCode, 0);
  const std::string extract = reference.read("s.out");
  // With an empty extract, those cases could not tell a complete file from one that had been cut.
  ASSERT_FALSE(extract.empty());

  namespace fs = std::filesystem;
  struct LinkCase {
    std::string what;
    std::string answer;
    // Called after the log is written and before the run starts. It is a std::function because one
    // of the lambdas captures the log text.
    std::function<void(const ScratchDir&)> links;
    // 105 when the extract's open is refused, 700 when the summary's is. By 700 the extract has
    // been written, so those cases check its contents too.
    int line;
    std::map<std::string, std::string> after;
  };
  const LinkCase cases[] = {
      {"the log a symbolic link to the extract", "x.log\r",
       [&](const ScratchDir& d) {
         // Here the real file bears the extract's name and the log is the link, the reverse of the
         // next case. Emptying x.out on open would destroy the log.
         d.write("x.out", log);
         // A relative target is resolved from the link's own directory, so the plain name is
         // enough.
         fs::create_symlink("x.out", d.file("x.log"));
       },
       105, {{"x.out", log}, {"x.sum", "<absent>"}}},
      {"the extract a symbolic link to the log", "s.log\r",
       [](const ScratchDir& d) { fs::create_symlink(d.file("s.log"), d.file("s.out")); }, 105,
       {{"s.log", log}, {"s.sum", "<absent>"}}},
      {"the extract a hard link to the log", "s.log\r",
       [](const ScratchDir& d) { fs::create_hard_link(d.file("s.log"), d.file("s.out")); }, 105,
       {{"s.log", log}, {"s.sum", "<absent>"}}},
      {"the summary a symbolic link to the log", "s.log\r",
       [](const ScratchDir& d) { fs::create_symlink("s.log", d.file("s.sum")); }, 700,
       {{"s.log", log}, {"s.out", extract}}},
      {"the summary a hard link to the log", "s.log\r",
       [](const ScratchDir& d) { fs::create_hard_link(d.file("s.log"), d.file("s.sum")); }, 700,
       {{"s.log", log}, {"s.out", extract}}},
      {"the summary a hard link to the extract", "s.log\r",
       [](const ScratchDir& d) {
         // The file must exist before it can be hard linked. Its old text must give way to the new
         // extract, although s.sum names the same file: a summary open that cut it would leave
         // s.out empty.
         d.write("s.out", "old hits");
         fs::create_hard_link(d.file("s.out"), d.file("s.sum"));
       },
       700, {{"s.log", log}, {"s.out", extract}}},
  };
  for (const LinkCase& c : cases) {
    ScratchDir dir;
    dir.write("logsift.ini", "ERROR\r\n");
    // Must come before the links are made, since a hard link to a missing file throws. The x.log
    // case creates its own log through its link.
    if (c.answer == "s.log\r") dir.write("s.log", log);
    c.links(dir);
    RunResult r = runLogsift(dir, c.answer);
    EXPECT_EQ(r.exitCode, 0) << c.what;
    EXPECT_NE(r.stdoutBytes.find(failureText("File already open", c.line)), std::string::npos)
        << c.what << "\n" << r.stdoutBytes;
    // The log is compared in each case, under its own name or its target's, to show that the
    // refused open changed nothing.
    for (const auto& [name, bytes] : c.after) EXPECT_EQ(dir.read(name), bytes) << c.what << ": " << name;
  }
}

}  // namespace
}  // namespace logsift::testing
