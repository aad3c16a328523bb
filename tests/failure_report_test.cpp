// The failure message, the message catalogue, the integer conversions and
// the statement line that a failure reports.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/fatal_error.h"
#include "base/messages.h"
#include "base/numeric.h"
#include "base/statement_line.h"
#include "rig/failure_of.h"
#include "runctl/run_control.h"

namespace logsift {
namespace {

using logsift::testing::failureMessage;

// The whole message is compared, line ends included. The address is split into its upper and lower
// 16 bits, each printed as four uppercase hex digits with leading zeros: 0x00012ABC gives
// 0001:2ABC, and 0x10000 gives 0001:0000.
TEST(FailureMessage, ByteForByte) {
  struct Case {
    FatalError error;
    const char* bytes;
  };
  // The last three rows use numbers without a text of their own (255, 1 and 100), which must still
  // give a complete message with line and address.
  const Case cases[] = {
      {{53, 4010, 0x00012ABCu}, "\r\nFile not found in line 4010 of module LOGSIFT  at address 0001:2ABC\r\n"},
      {{62, 120, 0x0000000Fu}, "\r\nInput past end of file in line 120 of module LOGSIFT  at address 0000:000F\r\n"},
      {{5, 1, 0xFFFFFFFFu}, "\r\nIllegal function call in line 1 of module LOGSIFT  at address FFFF:FFFF\r\n"},
      {{6, 20, 0x00A0B0C0u}, "\r\nOverflow in line 20 of module LOGSIFT  at address 00A0:B0C0\r\n"},
      {{9, 2030, 0x12345678u}, "\r\nSubscript out of range in line 2030 of module LOGSIFT  at address 1234:5678\r\n"},
      {{61, 710, 0x0u}, "\r\nDisk full in line 710 of module LOGSIFT  at address 0000:0000\r\n"},
      {{75, 100, 0xBEEFu}, "\r\nPath/File access error in line 100 of module LOGSIFT  at address 0000:BEEF\r\n"},
      {{76, 105, 0x10000u}, "\r\nPath not found in line 105 of module LOGSIFT  at address 0001:0000\r\n"},
      {{255, 65535, 0xABCDEF01u}, "\r\nUnprintable error in line 65535 of module LOGSIFT  at address ABCD:EF01\r\n"},
      {{1, 8, 0x1u}, "\r\nUnprintable error in line 8 of module LOGSIFT  at address 0000:0001\r\n"},
      {{100, 3, 0x1u}, "\r\nUnprintable error in line 3 of module LOGSIFT  at address 0000:0001\r\n"},
  };
  // The braces turn the number into an int, so that a failing row is named by a decimal number
  // whatever integer type the field has.
  for (const Case& c : cases) EXPECT_EQ(failureMessage(c.error), c.bytes) << int{c.error.number};
}

TEST(MessageCatalogue, EveryListedNumberHasItsTextAndTheRestAreUnprintable) {
  const std::pair<int, const char*> listed[] = {
      {5, "Illegal function call"}, {6, "Overflow"},          {7, "Out of memory"},
      {9, "Subscript out of range"}, {14, "Out of string space"}, {16, "String formula too complex"},
      {24, "Device timeout"},       {25, "Device fault"},      {27, "Out of paper"},
      {52, "Bad file name or number"}, {53, "File not found"}, {54, "Bad file mode"},
      {55, "File already open"},    {57, "Device I/O error"},  {61, "Disk full"},
      {62, "Input past end of file"}, {64, "Bad file name"},   {67, "Too many files"},
      {68, "Device unavailable"},   {70, "Permission denied"}, {71, "Disk not ready"},
      {72, "Disk-media error"},     {75, "Path/File access error"}, {76, "Path not found"},
  };
  // Counts distinct numbers from 1 to 255 that matched the table, so a number entered twice or
  // outside that range would leave the count below 24.
  int listedCount = 0;
  for (int n = 1; n <= 255; ++n) {
    const char* expected = "Unprintable error";
    for (const auto& [number, text] : listed)
      if (number == n) expected = text;
    if (std::string_view(expected) != "Unprintable error") ++listedCount;
    EXPECT_EQ(messageText(n), expected) << n;
  }
  EXPECT_EQ(listedCount, 24);
  EXPECT_EQ(kModuleName.size(), 8u);
}

// Turns a failure into a plain value: the number of the FatalError thrown, or 0 when the operation
// returns. Any other exception passes through and fails the test.
int failureOf(auto&& operation) {
  try {
    operation();
  } catch (const FatalError& e) {
    return e.number;
  }
  return 0;
}

// The range is tested after rounding, so the two ends differ. 32767.5 is a tie that goes to the
// even 32768 and overflows, while -32768.5 goes to the even -32768 and still fits. -32768.6 rounds
// to -32769 and fails.
TEST(ToInteger, RoundsHalvesToEvenAndFailsOutOfRange) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float value;
    int result;  // when failure is 0
    int failure;
  };
  const Case cases[] = {
      {2.5f, 2, 0},         {3.5f, 4, 0},          {-2.5f, -2, 0},      {-3.5f, -4, 0},
      {0.5f, 0, 0},         {1.5f, 2, 0},          {-0.5f, 0, 0},       {2.4f, 2, 0},
      {2.6f, 3, 0},         {-2.6f, -3, 0},        {32767.0f, 32767, 0}, {32767.4f, 32767, 0},
      {-32768.0f, -32768, 0}, {-32768.5f, -32768, 0}, {32767.5f, 0, 6},  {32768.0f, 0, 6},
      {-32769.0f, 0, 6},    {-32768.6f, 0, 6},     {1e30f, 0, 6},       {inf, 0, 6},
      {-inf, 0, 6},         {std::nanf(""), 0, 6},
  };
  for (const Case& c : cases) {
    int16_t got = 0;
    int failure = failureOf([&] { got = toInteger(c.value); });
    EXPECT_EQ(failure, c.failure) << c.value;
    // When toInteger throws, got keeps its initial 0, so the result is compared only for rows that
    // expect success.
    if (c.failure == 0) {
      EXPECT_EQ(got, c.result) << c.value;
    }
  }
}

// Differences must fit 16 bits: -32768 - 1 and 32767 + 1 each miss by one and give failure 6.
// Slots run from 0 to 999, and the first value beyond either end gives failure 9.
TEST(CheckedArithmetic, SubtractionOverflowAndSlotRange) {
  EXPECT_EQ(checkedSubtract(10, 4), 6);
  EXPECT_EQ(checkedSubtract(0, 4), -4);
  EXPECT_EQ(checkedSubtract(-32768, 0), -32768);
  EXPECT_EQ(failureOf([] { checkedSubtract(-32768, 1); }), 6);
  EXPECT_EQ(failureOf([] { checkedSubtract(32767, -1); }), 6);
  for (int slot : {0, 1, 999}) EXPECT_EQ(checkSlot(slot), slot);
  for (int slot : {-1, 1000, 32767}) EXPECT_EQ(failureOf([&] { checkSlot(slot); }), 9) << slot;
}

// A stand-in for the window test: a subroutine of numbered lines.
void windowTestLike(int failAt) {
  // Must stand before the first beginLine, while the caller's line is still current. A normal
  // return makes that line current again; a failure passing through leaves the failing line in
  // place.
  CallerLineGuard callerLine;
  for (int line : {2010, 2020, 2030, 2040, 2050}) {
    beginLine(static_cast<uint16_t>(line));
    // A failAt that matches none of the lines, such as 0, lets the subroutine run to its end.
    if (line == failAt) fail(kOutOfStringSpace);
  }
}

TEST(StatementLine, FailureInsideASubroutineReportsItsLineAndTheCallerIsCurrentAfterReturn) {
  for (int failAt : {2010, 2020, 2030, 2040, 2050}) {
    // Set anew in each round, because the failure of the round before left its own line current.
    beginLine(205);
    try {
      windowTestLike(failAt);
      ADD_FAILURE() << "no failure";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.line, failAt);
      EXPECT_EQ(e.number, 14);
    }
    // The subroutine did not return: a failure of the end's close-all is its line's.
    EXPECT_EQ(currentLine(), failAt);
  }
  beginLine(330);
  windowTestLike(0);
  // The last line begun was 2050, so 330 here shows that the return restored the caller's line.
  EXPECT_EQ(currentLine(), 330);
  EXPECT_EQ(failureOf([] { fail(kOverflow); }), 6);
  try {
    fail(kIllegalFunctionCall);
  } catch (const FatalError& e) {
    // The call to fail names no line: it reports the one that is current, here the restored 330.
    EXPECT_EQ(e.line, 330);
  }
}

// Each of the two fail calls is a site of its own. Site 1 throws before the second call is
// reached; any other value goes to the second.
uint32_t addressOfFailureAt(int site) {
  try {
    if (site == 1) fail(kIllegalFunctionCall);
    fail(kOverflow);
  } catch (const FatalError& e) {
    return e.address;
  }
  return 0;
}

// Addresses are compared only with each other, since their values depend on the build. The paired
// calls stand at different places in this test yet must agree, so the address belongs to the fail
// call and not to the caller of the function around it.
TEST(CodeAddress, SameSiteSameAddressOtherSiteOtherAddress) {
  EXPECT_EQ(addressOfFailureAt(1), addressOfFailureAt(1));
  EXPECT_EQ(addressOfFailureAt(2), addressOfFailureAt(2));
  EXPECT_NE(addressOfFailureAt(1), addressOfFailureAt(2));
}

}  // namespace
}  // namespace logsift
