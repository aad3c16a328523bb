// The look at a keyword list's line ends before the run: a line feed with
// no carriage return before it, within the list's data, is what makes the
// item rules run lines together.
#include <gtest/gtest.h>

#include <string>

#include "scan/keyword_list_check.h"

namespace logsift {
namespace {

TEST(KeywordListCheck, ALineFeedWithoutItsCarriageReturnInTheData) {
  struct Case {
    const char* what;
    std::string bytes;
    bool runTogether;
  };
  const Case cases[] = {
      {"CR LF lines", "ERROR\r\nWARN\r\n", false},
      {"CR lines", "ERROR\rWARN\r", false},
      {"no line end", "ERROR", false},
      {"empty", "", false},
      {"LF lines", "ERROR\nWARN\n", true},
      {"a first byte of LF", "\nERROR\r\n", true},
      {"one LF alone among CR LF", "ERROR\r\nWARN\nFATAL\r\n", true},
      {"LF CR", "ERROR\n\rWARN", true},
      {"LF after the data end", "ERROR\r\n\x1aWARN\n", false},
      {"LF before the data end", "ERROR\n\x1a", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(linesRunTogether(c.bytes), c.runTogether);
    EXPECT_EQ(mergedLinesWarning(c.bytes, "logsift.ini").empty(), !c.runTogether);
  }
}

}  // namespace
}  // namespace logsift
