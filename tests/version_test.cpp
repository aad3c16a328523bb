// The project's version, set once in CMake, wherever it is shown: by
// --version (command_line_test), in the manual page's footer, at the top
// of NEWS and of the Debian changelog.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace logsift {
namespace {

const std::string kVersion = LOGSIFT_VERSION;

// A file that cannot be opened gives an empty text, so the checks on it fail rather than pass.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(Version, TheManualPagesFooterShowsIt) {
  EXPECT_NE(fileText(std::string(LOGSIFT_SOURCE_DIR) + "/docs/logsift.1").find("\"logsift @PROJECT_VERSION@\""),
            std::string::npos)
      << "the page's source takes the version from the build";
  FILE* pipe = ::popen(("groff -man -Tutf8 -P-cbou '" + std::string(LOGSIFT_MANUAL) + "' 2>/dev/null").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string page;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) page.append(buffer, n);
  // popen starts a shell, so it succeeds even without groff; the exit status or an empty page
  // tells.
  if (::pclose(pipe) != 0 || page.empty()) GTEST_SKIP() << "groff is not installed";
  while (!page.empty() && (page.back() == '\n' || page.back() == ' ')) page.pop_back();
  // Without a line break, find_last_of gives npos, and adding 1 makes it 0: the whole page is
  // taken.
  std::string footer = page.substr(page.find_last_of('\n') + 1);
  // Eight characters for "logsift ", the version, and one space, which keeps a longer version such
  // as 1.20 from passing for 1.2.
  EXPECT_EQ(footer.substr(0, 9 + kVersion.size()), "logsift " + kVersion + " ") << footer;
  EXPECT_NE(footer.find("LOGSIFT(1)"), std::string::npos) << footer;
}

TEST(Version, NewsAndTheDebianChangelogBeginWithIt) {
  const std::string root = LOGSIFT_SOURCE_DIR;
  // rfind from position 0 can match only at the start, so 0 means the line begins with this text.
  EXPECT_EQ(firstLine(fileText(root + "/NEWS")).rfind("logsift " + kVersion + " (", 0), 0u);
  EXPECT_EQ(firstLine(fileText(root + "/debian/changelog")).rfind("logsift (" + kVersion + ")", 0), 0u);
}

}  // namespace
}  // namespace logsift
