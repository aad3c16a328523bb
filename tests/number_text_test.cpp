/*
 * Checks the text formatNumber gives for a float: a blank or a minus sign first, then plain digits
 * or an exponent form.
 */
#include "textio/number_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace logsift {
namespace {

struct NumberCase {
  float value;
  const char* text;
};

// Seven digits are the limit: 9999999 stays plain, 10000000 turns to 1E+07, and 12345678 is
// rounded to 1.234568E+07. Negative zero loses its sign.
TEST(NumberText, TableOfValues) {
  const NumberCase cases[] = {
      {0.0f, " 0"},           {1.0f, " 1"},           {42.0f, " 42"},
      {1000000.0f, " 1000000"}, {9999999.0f, " 9999999"}, {10000000.0f, " 1E+07"},
      {10000005.0f, " 1.000001E+07"}, {12345678.0f, " 1.234568E+07"}, {16777216.0f, " 1.677722E+07"},
      {0.5f, " .5"},          {123.456f, " 123.456"}, {0.0000001f, " .0000001"},
      {0.00000012f, " 1.2E-07"}, {-1.5f, "-1.5"},     {-0.0f, " 0"},
  };
  for (const NumberCase& c : cases) EXPECT_EQ(formatNumber(c.value), c.text) << c.value;
}

TEST(NumberText, WholeNumbersUpToSevenDigitsArePlain) {
  // A float holds each of these whole numbers exactly, so the cast to long gives the digits to
  // expect.
  for (float v : {2.0f, 13.0f, 999.0f, 65536.0f, 1234567.0f, 8388608.0f})
    EXPECT_EQ(formatNumber(v), " " + std::to_string(static_cast<long>(v)));
}

TEST(NumberText, AnInfinityIsWrittenAsTheLargestValueOfItsSign) {
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(formatNumber(inf), formatNumber(std::numeric_limits<float>::max()));
  EXPECT_EQ(formatNumber(-inf), formatNumber(-std::numeric_limits<float>::max()));
  EXPECT_EQ(formatNumber(std::numeric_limits<float>::max()), " 3.402823E+38");
}

}  // namespace
}  // namespace logsift
