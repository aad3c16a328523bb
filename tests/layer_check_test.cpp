// The check of the layers (scripts/check-layers) on small trees: a tree
// whose includes all point down passes, and each way of breaking the order
// fails, naming the file and the include.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/run_binary.h"

namespace logsift::testing {
namespace {

// The status is the script's exit code. It stays -1 when the script could not be started or did
// not exit by itself, so neither can pass for the 0 or 1 the tests expect.
struct Checked {
  int status = -1;
  std::string output;
};

Checked checkLayers(const ScratchDir& tree) {
  // Standard error is joined to standard output, so a complaint on either stream lands in the
  // output the tests compare. The single quotes keep a path with spaces in one argument.
  std::string command = std::string(LOGSIFT_SOURCE_DIR) + "/scripts/check-layers '" + tree.path() + "' 2>&1";
  Checked c;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return c;
  char buffer[512];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) c.output.append(buffer, n);
  // pclose gives a wait status, not the exit code, so an exit with 1 has to be unpacked by
  // WEXITSTATUS; a death by signal has no exit code and gives -1.
  int raw = ::pclose(pipe);
  c.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return c;
}

// One file in each folder, each including the folder below it, its own
// folder, the C++ standard library, and (in platform/) the system.
void writeLayeredTree(const ScratchDir& tree) {
  // Some entries are there for their form: a comment behind an include, blanks between the hash
  // sign and the word, and a test that includes app/ and a system header, all of which must pass.
  const std::pair<const char*, const char*> files[] = {
      {"platform/clock_posix.cpp", "#include <ctime>\n#include <unistd.h>\n#include \"platform/clock.h\"\n"},
      {"platform/clock.h", "#pragma once\n#include <cstdint>\n"},
      {"base/fail.cpp", "#include \"base/fail.h\"\n#include \"platform/clock.h\"\n#include <string>\n"},
      {"base/fail.h", "#pragma once\n"},
      {"textio/text_out.cpp", "#include \"base/fail.h\"\n#include \"platform/clock.h\"\n"},
      {"scan/scan_window.cpp", "#include \"textio/text_out.h\"  // the print statements\n"},
      {"scan/fast/fast_scan.cpp", "#include \"scan/scan_window.h\"\n#  include <vector>\n"},
      {"runctl/run_control.cpp", "#include \"textio/text_out.h\"\n#include \"base/fail.h\"\n"},
      {"app/start_up.cpp", "#include \"runctl/run_control.h\"\n#include \"scan/run_sequence.h\"\n"},
      {"tests/anything_test.cpp", "#include \"app/start_up.h\"\n#include <gtest/gtest.h>\n#include <unistd.h>\n"},
  };
  for (const auto& [name, text] : files) {
    std::filesystem::create_directories(std::filesystem::path(tree.file(name)).parent_path());
    tree.write(name, text);
  }
}

// A passing run must also be silent, on standard error too.
TEST(LayerCheck, ATreeWhoseIncludesPointDownPasses) {
  ScratchDir tree;
  writeLayeredTree(tree);
  Checked c = checkLayers(tree);
  EXPECT_EQ(c.status, 0) << c.output;
  EXPECT_EQ(c.output, "");
}

// Each case adds one file to a tree that passes without it, so a failure can come from that file
// alone. Its include of <string> is allowed and must not be reported; the second include is the
// one that breaks the order.
TEST(LayerCheck, EachBreakOfTheOrderFailsNamingTheFileAndTheInclude) {
  struct Case {
    const char* what;
    const char* file;
    // Holds its own quotes or angle brackets, as it goes unchanged into both the directive and the
    // expected message.
    const char* include;
  };
  const Case cases[] = {
      {"an include that points up", "textio/line_editor.cpp", "\"scan/scan_window.h\""},
      {"the ground including the layer on it", "base/numeric.cpp", "\"textio/text_out.h\""},
      {"the frame including start-up", "runctl/run_control.h", "\"app/start_up.h\""},
      {"sideways, the scan to the frame", "scan/fast/block_output.cpp", "\"runctl/run_control.h\""},
      {"sideways, the frame to the scan", "runctl/printer_echo.cpp", "\"scan/run_sequence.h\""},
      {"platform including the ground", "platform/file_system.h", "\"base/fatal_error.h\""},
      {"a system header in the text layer", "textio/console_out.cpp", "<unistd.h>"},
      {"a compiler's header in the scan", "scan/fast/keyword_matcher.cpp", "<immintrin.h>"},
      {"a system header in start-up", "app/main.cpp", "<sys/stat.h>"},
      {"a file outside the program's folders", "scan/run_sequence.cpp", "\"tests/support/run_binary.h\""},
      {"a file of no folder", "base/messages.cpp", "\"messages.h\""},
  };
  for (const Case& c : cases) {
    ScratchDir tree;
    writeLayeredTree(tree);
    std::filesystem::create_directories(std::filesystem::path(tree.file(c.file)).parent_path());
    tree.write(c.file, std::string("#include <string>\n#include ") + c.include + "\n");
    Checked got = checkLayers(tree);
    EXPECT_EQ(got.status, 1) << c.what;
    // The first case looks for: textio/line_editor.cpp: #include "scan/scan_window.h": and leaves
    // the wording of the reason behind the last colon open.
    EXPECT_NE(got.output.find(std::string(c.file) + ": #include " + c.include + ": "), std::string::npos)
        << c.what << ": " << got.output;
    // Nothing else in the tree is named.
    EXPECT_EQ(std::count(got.output.begin(), got.output.end(), '\n'), 1) << c.what << ": " << got.output;
  }
}

}  // namespace
}  // namespace logsift::testing
