/*
 * Checks the string operations of the pool by running tables of cases, in which an empty optional
 * stands for an expected failure or for none, as each table says. Most tables are repeated with
 * the argument as a constant, a variable and an intermediate, built by makeArg in a fresh pool.
 * The operation runs inside failureOf, which turns a failure into its code, and take then reads
 * the result and releases it. After that the pool's counts must show that the operation gave its
 * intermediate arguments back and that variables kept their room.
 */
#include "rig/failure_of.h"
#include "textio/text_string.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "base/fatal_error.h"

namespace logsift {
namespace {

using testing::bytesOf;
using testing::failureOf;

// The three ways an argument reaches an operation.
enum class ArgKind { Constant, Variable, Intermediate };
const char* kindName(ArgKind k) {
  switch (k) {
    case ArgKind::Constant: return "constant";
    case ArgKind::Variable: return "variable";
    case ArgKind::Intermediate: return "intermediate";
  }
  // Reached only by a value outside the three kinds; with no default label, compilers can warn
  // when a new kind is not handled.
  return "?";
}

// The var member is set only for a variable. It is kept beside str so that a test can read the
// variable again after the operation.
struct Arg {
  Str str;
  StrVar var{};
};

// The value is read from the variable only after the assignment, so str refers to the characters
// stored in the pool. An intermediate made here is not released here: the operation that receives
// it has to do that.
Arg makeArg(StringPool& pool, ArgKind kind, const std::string& text) {
  Arg a;
  switch (kind) {
    case ArgKind::Constant: a.str = Str::constant(text); break;
    case ArgKind::Variable:
      a.var = newVariable(pool);
      assign(pool, a.var, Str::constant(text));
      a.str = a.var.value();
      break;
    case ArgKind::Intermediate: a.str = makeTemp(pool, bytesOf(text)); break;
  }
  return a;
}

// Reads a result and gives its intermediate back.
std::string take(StringPool& pool, Str s) {
  // The characters must be copied out first, because the release gives their room back to the
  // pool.
  std::string text = toStdString(pool, s);
  releaseIfTemp(pool, s);
  return text;
}

constexpr ArgKind kAllKinds[] = {ArgKind::Constant, ArgKind::Variable, ArgKind::Intermediate};

enum class Sub { Left, Right, Mid };

struct SubstringCase {
  Sub op;
  std::string s;
  int start;  // mid only
  int count;
  std::optional<std::string> expected;  // nothing: fails with 5
};

// The bytes 1 to 200, each different, so that a substring taken one place off cannot compare
// equal.
std::string twoHundred() {
  std::string s;
  for (int i = 0; i < 200; ++i) s += static_cast<char>(i + 1);
  return s;
}

TEST(TextString, SubstringsFollowTheirCountAndStartRules) {
  const std::string w = twoHundred();
  // Left and right cut a count that is too large down to the length. Mid counts from 1: start 100
  // of 200 bytes is index 99, which leaves 101, so counts 101 and 150 give the same. A start past
  // the end gives an empty string, but a negative count fails even then.
  const SubstringCase cases[] = {
      {Sub::Left, "ABC", 0, 0, ""},
      {Sub::Left, "ABC", 0, 2, "AB"},
      {Sub::Left, "ABC", 0, 3, "ABC"},
      {Sub::Left, "ABC", 0, 7, "ABC"},
      {Sub::Left, "", 0, 5, ""},
      {Sub::Left, "ABC", 0, -1, std::nullopt},
      {Sub::Left, "", 0, -1, std::nullopt},
      {Sub::Right, "ABC", 0, 0, ""},
      {Sub::Right, "ABC", 0, 1, "C"},
      {Sub::Right, "ABC", 0, 3, "ABC"},
      {Sub::Right, "ABC", 0, 9, "ABC"},
      {Sub::Right, "ABC", 0, -1, std::nullopt},
      {Sub::Right, w, 0, 199, w.substr(1)},
      {Sub::Mid, "ABC", 1, 3, "ABC"},
      {Sub::Mid, "ABC", 2, 1, "B"},
      {Sub::Mid, "ABC", 3, 5, "C"},
      {Sub::Mid, "ABC", 4, 1, ""},
      {Sub::Mid, "ABC", 9, 0, ""},
      {Sub::Mid, "ABC", 2, 0, ""},
      {Sub::Mid, "", 1, 1, ""},
      {Sub::Mid, "ABC", 0, 1, std::nullopt},
      {Sub::Mid, "ABC", -3, 1, std::nullopt},
      {Sub::Mid, "ABC", 1, -1, std::nullopt},
      {Sub::Mid, "ABC", 4, -1, std::nullopt},
      {Sub::Mid, w, 100, 101, w.substr(99)},
      {Sub::Mid, w, 100, 150, w.substr(99)},
  };
  for (const SubstringCase& c : cases) {
    for (ArgKind kind : kAllKinds) {
      // A pool for each combination, so that the counts below come from this one argument.
      StringPool pool;
      Arg a = makeArg(pool, kind, c.s);
      Str result;
      std::optional<int> failure = failureOf([&] {
        switch (c.op) {
          case Sub::Left: result = left(pool, a.str, c.count); break;
          case Sub::Right: result = right(pool, a.str, c.count); break;
          case Sub::Mid: result = mid(pool, a.str, c.start, c.count); break;
        }
      });
      SCOPED_TRACE(::testing::Message() << "op " << static_cast<int>(c.op) << " of \"" << c.s.substr(0, 8) << "\" start "
                                      << c.start << " count " << c.count << ", " << kindName(kind));
      if (!c.expected) {
        EXPECT_EQ(failure, 5);
        continue;
      }
      ASSERT_FALSE(failure);
      EXPECT_EQ(take(pool, result), *c.expected);
      // The argument's intermediate is given back; a variable keeps its value.
      EXPECT_EQ(pool.tempsInUse(), 0);
      if (kind == ArgKind::Variable) {
        EXPECT_EQ(toStdString(pool, a.var.value()), c.s);
      }
      // Only a variable still holds room once the result is released. For an empty variable this
      // expects roomFor(0), which must agree with the zero room after empty assignments in the
      // last test.
      int expectedLive = kind == ArgKind::Variable ? roomFor(static_cast<int>(c.s.size())) : 0;
      EXPECT_EQ(pool.liveRoom(), expectedLive);
    }
  }
}

TEST(TextString, EmptyResultsShareOneStringAndTakeNoRoom) {
  StringPool pool;
  // Held through the loop so that the counts start above zero: the room must stay as it is and the
  // one intermediate must stay the only one.
  Str abc = makeTemp(pool, bytesOf("ABC"));
  int room = pool.liveRoom();
  // All four results are made before the first check, so room taken by any of them would show at
  // once.
  for (Str empty : {left(pool, Str::constant("ABC"), 0), right(pool, Str::constant("ABC"), 0),
                    mid(pool, Str::constant("ABC"), 4, 1), concat(pool, Str(), Str::constant(""))}) {
    EXPECT_EQ(empty.kind(), Str::Kind::Empty);
    EXPECT_EQ(pool.liveRoom(), room);
    EXPECT_EQ(pool.tempsInUse(), 1);
  }
  releaseIfTemp(pool, abc);
}

struct CodeCase {
  std::string s;
  std::optional<int> code;  // nothing: fails with 5
};

TEST(TextString, FirstCodeReadsTheFirstByte) {
  // A first byte of 0 is a valid code, unlike the empty string, which fails. Bytes from 128 up
  // must come out as 128 to 255, not as negative numbers.
  const CodeCase cases[] = {
      {"", std::nullopt}, {"A", 65}, {"ab", 97}, {std::string("\0x", 2), 0}, {"\xFF", 255}, {"\x80z", 128},
  };
  for (const CodeCase& c : cases) {
    for (ArgKind kind : kAllKinds) {
      StringPool pool;
      Arg a = makeArg(pool, kind, c.s);
      // No byte has this code, so a call that gave no value cannot pass by chance.
      int code = -1;
      std::optional<int> failure = failureOf([&] { code = firstCode(pool, a.str); });
      SCOPED_TRACE(::testing::Message() << "\"" << c.s << "\" " << kindName(kind));
      if (!c.code) {
        EXPECT_EQ(failure, 5);
        continue;
      }
      ASSERT_FALSE(failure);
      EXPECT_EQ(code, *c.code);
      EXPECT_EQ(pool.tempsInUse(), 0);
    }
  }
}

TEST(TextString, FromCodeMakesOneCharacter) {
  const std::optional<std::string> none;
  const std::pair<int, std::optional<std::string>> cases[] = {
      {-1, none},           {256, none},        {-32768, none},   {32767, none},
      {0, std::string(1, '\0')}, {65, "A"},     {255, "\xFF"},    {26, "\x1A"},
  };
  for (const auto& c : cases) {
    const int code = c.first;
    const std::optional<std::string>& expected = c.second;
    StringPool pool;
    Str result;
    std::optional<int> failure = failureOf([&] { result = fromCode(pool, code); });
    if (!expected) {
      EXPECT_EQ(failure, 5) << code;
      EXPECT_EQ(pool.tempsInUse(), 0) << code;
      continue;
    }
    ASSERT_FALSE(failure) << code;
    EXPECT_EQ(length(pool, result), 1) << code;
    // length has already given the intermediate back, so the character is made again before its
    // byte is read.
    result = fromCode(pool, code);
    EXPECT_EQ(take(pool, result), *expected) << code;
  }
}

struct EqualsCase {
  std::string a, b;
  bool equal;
};

TEST(TextString, EqualsComparesLengthAndEveryByte) {
  const EqualsCase cases[] = {
      {"", "", true},
      {"ab", "ab", true},
      {"ab", "ab ", false},
      {" ab", "ab", false},
      {"A", "a", false},
      {"", " ", false},
      {std::string("a\0", 2), "a", false},
      {std::string("a\0b", 3), std::string("a\0b", 3), true},
      {"\xE9", "\xC9", false},
  };
  for (const EqualsCase& c : cases) {
    for (ArgKind ka : kAllKinds) {
      for (ArgKind kb : kAllKinds) {
        StringPool pool;
        Arg a = makeArg(pool, ka, c.a);
        Arg b = makeArg(pool, kb, c.b);
        EXPECT_EQ(equals(pool, a.str, b.str), c.equal)
            << "\"" << c.a << "\" \"" << c.b << "\" " << kindName(ka) << "/" << kindName(kb);
        EXPECT_EQ(pool.tempsInUse(), 0);
      }
    }
  }
  StringPool pool;
  // A default Str and an empty constant are both the empty string.
  EXPECT_TRUE(equals(pool, Str(), Str::constant("")));
}

TEST(TextString, LengthCountsEveryByte) {
  const std::string cases[] = {"", "A", std::string("\0\0\0", 3), "\r\n", std::string(32767, 'x')};
  for (const std::string& s : cases) {
    for (ArgKind kind : kAllKinds) {
      StringPool pool;
      Arg a = makeArg(pool, kind, s);
      EXPECT_EQ(length(pool, a.str), static_cast<int>(s.size())) << kindName(kind);
      EXPECT_EQ(pool.tempsInUse(), 0);
    }
  }
}

struct ConcatCase {
  int la, lb;
  ArgKind ka, kb;
  std::optional<int> failure;
};

TEST(TextString, ConcatJoinsUpTo32767Characters) {
  // Code 5 is for a result over 32767 characters, code 14 for a pool without enough room. One
  // intermediate of 16,386 bytes beside a result of 32,770 makes 49,156 and must fit, while 65,540
  // must not.
  const ConcatCase cases[] = {
      {0, 0, ArgKind::Constant, ArgKind::Constant, std::nullopt},
      {3, 0, ArgKind::Intermediate, ArgKind::Constant, std::nullopt},
      {0, 3, ArgKind::Variable, ArgKind::Intermediate, std::nullopt},
      {2, 5, ArgKind::Intermediate, ArgKind::Intermediate, std::nullopt},
      {16383, 16384, ArgKind::Constant, ArgKind::Constant, std::nullopt},
      {16383, 16384, ArgKind::Intermediate, ArgKind::Constant, std::nullopt},
      {16383, 16384, ArgKind::Constant, ArgKind::Variable, std::nullopt},
      {32767, 0, ArgKind::Constant, ArgKind::Constant, std::nullopt},
      {16384, 16384, ArgKind::Constant, ArgKind::Constant, 5},
      {16384, 16384, ArgKind::Intermediate, ArgKind::Constant, 5},
      {32767, 1, ArgKind::Constant, ArgKind::Constant, 5},
      // Both arguments and the result live at once: 16,386 + 16,386 + 32,770 bytes
      // are more than the pool holds.
      {16383, 16384, ArgKind::Intermediate, ArgKind::Intermediate, 14},
      // The result is a copy even when the other side is empty: 2 x 32,770 bytes.
      {32767, 0, ArgKind::Variable, ArgKind::Constant, 14},
  };
  for (const ConcatCase& c : cases) {
    StringPool pool;
    std::string ta(static_cast<size_t>(c.la), 'a');
    std::string tb(static_cast<size_t>(c.lb), 'b');
    // A different last byte marks the end of the second part. The test for length is needed, as
    // back() on an empty string is undefined.
    if (c.lb > 0) tb.back() = 'z';
    Arg a = makeArg(pool, c.ka, ta);
    Arg b = makeArg(pool, c.kb, tb);
    Str result;
    std::optional<int> failure = failureOf([&] { result = concat(pool, a.str, b.str); });
    SCOPED_TRACE(::testing::Message() << c.la << "+" << c.lb << " " << kindName(c.ka) << "/" << kindName(c.kb));
    EXPECT_EQ(failure, c.failure);
    if (failure) continue;
    EXPECT_EQ(take(pool, result), ta + tb);
    EXPECT_EQ(pool.tempsInUse(), 0);
  }
}

TEST(TextString, AssignGivesEachVariableItsOwnCharacters) {
  StringPool pool;
  StrVar x = newVariable(pool);
  StrVar y = newVariable(pool);
  assign(pool, x, Str::constant("first"));
  // y must get its own copy: the next assignment to x would otherwise change it too.
  assign(pool, y, x.value());
  assign(pool, x, Str::constant("second"));
  EXPECT_EQ(toStdString(pool, y.value()), "first");
  EXPECT_EQ(toStdString(pool, x.value()), "second");
  // A variable stored into itself keeps its value; the old room is given back.
  assign(pool, x, x.value());
  EXPECT_EQ(toStdString(pool, x.value()), "second");
  // "first" in y and "second" in x, 5 and 6 characters, are all that is left.
  EXPECT_EQ(pool.liveRoom(), roomFor(5) + roomFor(6));
  // Both forms of the empty string must free the variable's old room.
  assign(pool, x, Str::constant(""));
  assign(pool, y, Str());
  EXPECT_EQ(pool.liveRoom(), 0);
  EXPECT_EQ(pool.tempsInUse(), 0);
}

}  // namespace
}  // namespace logsift
