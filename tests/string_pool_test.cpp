#include "rig/failure_of.h"
#include "rig/scripted_clock.h"
#include "textio/string_pool.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/fatal_error.h"
#include "textio/date_text.h"
#include "textio/text_string.h"

namespace logsift {
namespace {

using testing::bytesOf;
using testing::failureOf;

// Room a string of n characters takes by the pool's rule: the back
// reference, then the characters padded to an even count.
int ruleRoom(int n) { return n == 0 ? 0 : 2 + n + n % 2; }

std::string pattern(int n, int seed) {
  std::string s(static_cast<size_t>(n), '\0');
  for (int i = 0; i < n; ++i) s[static_cast<size_t>(i)] = static_cast<char>((seed * 31 + i * 7) & 0xFF);
  return s;
}

StrVar variableHolding(StringPool& pool, const std::string& text) {
  StrVar v = newVariable(pool);
  assign(pool, v, Str::constant(text));
  return v;
}

// Fills the pool with variables until exactly `free` bytes are left.
void leaveFree(StringPool& pool, int free) {
  for (;;) {
    int diff = pool.freeRoom() - free;
    ASSERT_GE(diff, 0);
    ASSERT_NE(diff, 2) << "no string takes 2 bytes";
    if (diff == 0) return;
    int room = std::min(diff, ruleRoom(kMaxStringLength - 1));
    if (diff - room == 2) room -= 2;
    variableHolding(pool, std::string(static_cast<size_t>(room - 2), 'f'));
  }
}


// One operation, set up with its arguments, and the room it needs beyond
// what lives before it starts.
struct PeakCase {
  const char* what;
  int peak;
  std::function<std::function<void()>(StringPool&)> setup;
};

TEST(StringPool, EachOperationNeedsExactlyItsPeakRoom) {
  static testing::ScriptedClock clock(2024, 3, 5);
  const std::string k60 = pattern(60, 1);
  const PeakCase cases[] = {
      {"concat of two intermediates: the result while both live", ruleRoom(5),
       [](StringPool& p) {
         Str a = makeTemp(p, bytesOf("abc"));
         Str b = makeTemp(p, bytesOf("de"));
         return [&p, a, b] { releaseIfTemp(p, concat(p, a, b)); };
       }},
      {"concat of a variable and a constant", ruleRoom(17),
       [](StringPool& p) {
         StrVar v = variableHolding(p, pattern(10, 2));
         return [&p, v] { releaseIfTemp(p, concat(p, v.value(), Str::constant("1234567"))); };
       }},
      {"left of an intermediate: the result while it lives", ruleRoom(50),
       [](StringPool& p) {
         Str s = makeTemp(p, bytesOf(pattern(100, 3)));
         return [&p, s] { releaseIfTemp(p, left(p, s, 50)); };
       }},
      {"right of a variable", ruleRoom(199),
       [](StringPool& p) {
         StrVar v = variableHolding(p, pattern(200, 4));
         return [&p, v] { releaseIfTemp(p, right(p, v.value(), 199)); };
       }},
      {"mid of an intermediate", ruleRoom(62),
       [](StringPool& p) {
         Str s = makeTemp(p, bytesOf(pattern(200, 5)));
         return [&p, s] { releaseIfTemp(p, mid(p, s, 100, 62)); };
       }},
      {"left with a count of 0", 0,
       [](StringPool& p) {
         Str s = makeTemp(p, bytesOf(pattern(100, 6)));
         return [&p, s] { releaseIfTemp(p, left(p, s, 0)); };
       }},
      {"assign of an intermediate: handed over, no copy", 0,
       [](StringPool& p) {
         StrVar v = variableHolding(p, pattern(10, 7));
         Str s = makeTemp(p, bytesOf(pattern(30, 8)));
         return [&p, v, s]() mutable { assign(p, v, s); };
       }},
      {"assign of a variable: a copy while the old value lives", ruleRoom(30),
       [](StringPool& p) {
         StrVar v = variableHolding(p, pattern(10, 9));
         StrVar w = variableHolding(p, pattern(30, 10));
         return [&p, v, w]() mutable { assign(p, v, w.value()); };
       }},
      {"assign of a constant", ruleRoom(30),
       [](StringPool& p) {
         StrVar v = variableHolding(p, pattern(10, 11));
         return [&p, v]() mutable { assign(p, v, Str::constant("012345678901234567890123456789")); };
       }},
      {"fromCode", ruleRoom(1), [](StringPool& p) { return [&p] { releaseIfTemp(p, fromCode(p, 65)); }; }},
      {"dateText", ruleRoom(10), [](StringPool& p) { return [&p] { releaseIfTemp(p, dateText(p, clock)); }; }},
      {"length and firstCode of an intermediate", 0,
       [](StringPool& p) {
         Str a = makeTemp(p, bytesOf("xyz"));
         Str b = makeTemp(p, bytesOf("xyz"));
         return [&p, a, b] {
           length(p, a);
           firstCode(p, b);
         };
       }},
      {"the window's append: window + character while both live", ruleRoom(200),
       [](StringPool& p) {
         StrVar window = variableHolding(p, pattern(199, 12));
         StrVar current = variableHolding(p, "X");
         return [&p, window, current]() mutable { assign(p, window, concat(p, window.value(), current.value())); };
       }},
      {"the padded keyword: space + keyword, then + space, while the old one lives",
       ruleRoom(61) + ruleRoom(62),
       [k60](StringPool& p) {
         StrVar padded = variableHolding(p, " " + k60 + " ");
         StrVar keyword = variableHolding(p, k60);
         return [&p, padded, keyword]() mutable {
           Str spaced = concat(p, Str::constant(" "), keyword.value());
           assign(p, padded, concat(p, spaced, Str::constant(" ")));
         };
       }},
      {"the flush's slide: the old window, its last 199 and the new window together",
       ruleRoom(199) + ruleRoom(200),
       [](StringPool& p) {
         StrVar window = variableHolding(p, pattern(200, 13));
         return [&p, window]() mutable {
           assign(p, window, concat(p, right(p, window.value(), 199), Str::constant(" ")));
         };
       }},
  };
  for (const PeakCase& c : cases) {
    SCOPED_TRACE(c.what);
    {
      StringPool pool;
      auto action = c.setup(pool);
      leaveFree(pool, c.peak);
      EXPECT_FALSE(failureOf(action));
      EXPECT_EQ(pool.tempsInUse(), 0);
    }
    if (c.peak < 4) continue;
    StringPool pool;
    auto action = c.setup(pool);
    leaveFree(pool, c.peak - 2);
    EXPECT_EQ(failureOf(action), 14);
  }
}

TEST(StringPool, AssignTakesOverAnIntermediateWithoutCopying) {
  StringPool pool;
  StrVar low = variableHolding(pool, pattern(100, 2));
  StrVar v = variableHolding(pool, "old value");
  Str t = makeTemp(pool, bytesOf(pattern(40, 1)));
  const uint8_t* where = charsOf(pool, t).data();
  int live = pool.liveRoom();
  assign(pool, v, t);
  EXPECT_EQ(charsOf(pool, v.value()).data(), where);
  EXPECT_EQ(pool.liveRoom(), live - ruleRoom(9));
  EXPECT_EQ(pool.tempsInUse(), 0);
  // The back reference now names the variable: when compaction moves the
  // characters, the variable follows them.
  leaveFree(pool, 20);
  StrVar top = variableHolding(pool, pattern(18, 3));
  ASSERT_EQ(pool.freeRoom(), 0);
  assign(pool, low, Str());
  assign(pool, top, Str());
  StrVar big = variableHolding(pool, pattern(118, 4));  // more than either free piece
  EXPECT_NE(charsOf(pool, v.value()).data(), where);
  EXPECT_EQ(toStdString(pool, v.value()), pattern(40, 1));
  EXPECT_EQ(toStdString(pool, big.value()), pattern(118, 4));
}

TEST(StringPool, ACopyReadsItsSourceWhereCompactionPutIt) {
  StringPool pool;
  StrVar hole = variableHolding(pool, pattern(200, 1));
  StrVar source = variableHolding(pool, pattern(300, 2));
  leaveFree(pool, 100);
  assign(pool, hole, Str());
  // 302 bytes wanted, 100 free at the top and 202 at the bottom: the
  // source moves down before its copy is made.
  StrVar copy = newVariable(pool);
  assign(pool, copy, source.value());
  EXPECT_EQ(toStdString(pool, copy.value()), pattern(300, 2));
  EXPECT_EQ(toStdString(pool, source.value()), pattern(300, 2));
  EXPECT_EQ(pool.freeRoom(), 0);
}

TEST(StringPool, CompactionMakesScatteredRoomUsable) {
  StringPool pool;
  // Strings of 60 characters, 62 bytes each, side by side to the top.
  std::vector<StrVar> vars;
  while (pool.wouldFit(60)) vars.push_back(variableHolding(pool, pattern(60, static_cast<int>(vars.size()))));
  int leftOver = pool.freeRoom();
  ASSERT_LT(leftOver, ruleRoom(60));
  // Every other one released: no free piece exceeds 62 bytes, as live
  // strings lie between them, yet together they hold thousands.
  for (size_t i = 0; i < vars.size(); i += 2) assign(pool, vars[i], Str());
  int scattered = pool.freeRoom();
  ASSERT_EQ(scattered, leftOver + static_cast<int>((vars.size() + 1) / 2) * ruleRoom(60));
  // The largest string that fits the scattered room in total.
  int n = std::min(scattered - 2, kMaxStringLength);
  StrVar big = variableHolding(pool, pattern(n, 99));
  EXPECT_EQ(toStdString(pool, big.value()), pattern(n, 99));
  for (size_t i = 1; i < vars.size(); i += 2)
    ASSERT_EQ(toStdString(pool, vars[i].value()), pattern(60, static_cast<int>(i))) << i;
  EXPECT_EQ(pool.freeRoom(), scattered - ruleRoom(n));
}

TEST(StringPool, OutOfStringSpaceExactlyWhenLiveRoomAndNewExceedThePool) {
  // A long mixed run of stores, releases and channel records opened and
  // closed (last opened, first closed); each store must succeed exactly
  // when the room of the live strings and the new one fit beside the
  // records in use, and each record exactly when its room does.
  std::mt19937 random(7);
  StringPool pool;
  struct Held {
    StrVar var;
    std::string text;
  };
  std::vector<Held> held;
  std::vector<int> records;
  int live = 0;
  int failures = 0;
  int recordFailures = 0;
  for (int step = 0; step < 20000; ++step) {
    int capacity = kPoolSize - kChannelRecordRoom * static_cast<int>(records.size());
    auto roll = random() % 100;
    if (roll < 4) {
      if (records.size() < 3 && roll < 2) {
        int slot = -1;
        std::optional<int> failure = failureOf([&] { slot = pool.takeChannelRoom(); });
        ASSERT_EQ(!failure, live + kChannelRecordRoom <= capacity) << "step " << step;
        if (failure) {
          ASSERT_EQ(*failure, 7);
          ++recordFailures;
        } else {
          records.push_back(slot);
        }
      } else if (!records.empty()) {
        pool.giveChannelRoom(records.back());
        records.pop_back();
      }
    } else if (held.empty() || roll < 55) {
      int n = random() % 10 == 0 ? static_cast<int>(random() % 6000) + 1 : static_cast<int>(random() % 120) + 1;
      std::string text = pattern(n, step);
      Str t = makeTemp(pool, {});
      std::optional<int> failure = failureOf([&] { t = makeTemp(pool, bytesOf(text)); });
      bool fits = live + ruleRoom(n) <= capacity;
      ASSERT_EQ(!failure, fits) << "step " << step << " live " << live << " n " << n;
      if (failure) {
        ASSERT_EQ(*failure, 14);
        ++failures;
        continue;
      }
      StrVar v = newVariable(pool);
      assign(pool, v, t);
      held.push_back({v, text});
      live += ruleRoom(n);
    } else {
      size_t i = random() % held.size();
      assign(pool, held[i].var, Str());
      live -= ruleRoom(static_cast<int>(held[i].text.size()));
      held[i] = held.back();
      held.pop_back();
    }
    ASSERT_EQ(pool.liveRoom(), live);
    ASSERT_EQ(pool.freeRoom(), kPoolSize - kChannelRecordRoom * static_cast<int>(records.size()) - live);
    if (step % 500 == 0) {
      for (const Held& h : held) ASSERT_EQ(toStdString(pool, h.var.value()), h.text) << "step " << step;
    }
  }
  for (const Held& h : held) ASSERT_EQ(toStdString(pool, h.var.value()), h.text);
  // The run did press against the limit.
  EXPECT_GT(failures, 100);
  EXPECT_GT(recordFailures, 5);
}

// Fills the free room with strings of 60 characters and checks that
// every string held keeps its characters, through a compaction.
void fillAndCheck(StringPool& pool, std::vector<std::pair<StrVar, std::string>>& held) {
  while (pool.wouldFit(60)) {
    std::string text = pattern(60, static_cast<int>(held.size()) + 1000);
    held.push_back({variableHolding(pool, text), text});
  }
  for (auto& [var, text] : held) ASSERT_EQ(toStdString(pool, var.value()), text);
  // Two pieces of 62 bytes freed apart from each other and the top.
  for (size_t i : {held.size() / 2, size_t{0}}) {
    assign(pool, held[i].first, Str());
    held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
  }
  std::string big = pattern(100, 5);
  held.push_back({variableHolding(pool, big), big});  // only compaction finds room for it
  for (auto& [var, text] : held) ASSERT_EQ(toStdString(pool, var.value()), text);
}

TEST(StringPool, FreePiecesMergedAroundThePlacementPointStayConsistent) {
  {
    // A record placed while the placement point lies inside the free top.
    StringPool pool;
    StrVar first = variableHolding(pool, "12345678");
    assign(pool, first, Str());
    pool.takeChannelRoom();
    std::vector<std::pair<StrVar, std::string>> held;
    fillAndCheck(pool, held);
    EXPECT_EQ(pool.freeRoom(), kPoolSize - kChannelRecordRoom - pool.liveRoom());
  }
  {
    // A closed record's room rejoined below the placement point's free piece.
    StringPool pool;
    int slot = pool.takeChannelRoom();
    leaveFree(pool, 30);
    StrVar last = variableHolding(pool, pattern(8, 1));  // 10 bytes; 20 stay free above it
    assign(pool, last, Str());
    pool.giveChannelRoom(slot);
    std::string wide = pattern(38, 2);  // 40 bytes: more than the 30 free below the record
    StrVar w = variableHolding(pool, wide);
    std::vector<std::pair<StrVar, std::string>> held{{w, wide}};
    fillAndCheck(pool, held);
    EXPECT_EQ(pool.freeRoom(), kPoolSize - pool.liveRoom());
  }
}

TEST(StringPool, TwentyIntermediatesAtOnceAndNoMore) {
  StringPool pool;
  StrVar v = variableHolding(pool, "ABC");
  std::vector<Str> temps;
  for (int i = 0; i < kMaxTemps; ++i) temps.push_back(fromCode(pool, 65 + i));
  EXPECT_EQ(pool.tempsInUse(), kMaxTemps);
  const std::pair<const char*, std::function<void()>> more[] = {
      {"fromCode", [&] { fromCode(pool, 1); }},
      {"left", [&] { left(pool, v.value(), 2); }},
      {"concat", [&] { concat(pool, v.value(), v.value()); }},
      {"assign of a variable", [&] { assign(pool, v, v.value()); }},
      {"dateText", [&] {
         testing::ScriptedClock clock(2024, 3, 5);
         dateText(pool, clock);
       }},
  };
  for (const auto& [what, action] : more) EXPECT_EQ(failureOf(action), 16) << what;
  // Empty results are the one shared empty string: no intermediate needed.
  EXPECT_FALSE(failureOf([&] {
    left(pool, v.value(), 0);
    mid(pool, v.value(), 4, 2);
    concat(pool, Str(), Str::constant(""));
    assign(pool, v, Str::constant(""));
  }));
  // A concat of two intermediates needs a third while both still live.
  EXPECT_EQ(failureOf([&] { concat(pool, temps[0], temps[1]); }), 16);
  releaseIfTemp(pool, temps.back());
  temps.pop_back();
  Str joined;
  EXPECT_FALSE(failureOf([&] { joined = concat(pool, temps[0], temps[1]); }));
  EXPECT_EQ(toStdString(pool, joined), "AB");
  EXPECT_EQ(pool.tempsInUse(), kMaxTemps - 2);
  // Handing an intermediate to a variable gives its owner back.
  assign(pool, v, joined);
  EXPECT_EQ(pool.tempsInUse(), kMaxTemps - 3);
}

TEST(StringPool, DateTextTakesItsRoomBeforeReadingTheClock) {
  StringPool pool;
  leaveFree(pool, ruleRoom(10) - 2);
  testing::ScriptedClock clock(2024, 3, 5);
  EXPECT_EQ(failureOf([&] { dateText(pool, clock); }), 14);
  EXPECT_EQ(clock.reads, 0u);
  EXPECT_EQ(pool.tempsInUse(), 0);
}

TEST(StringPool, OpenRecordsTakeTheirRoomFromThePool) {
  StringPool pool;
  int first = pool.takeChannelRoom();
  EXPECT_EQ(pool.freeRoom(), kPoolSize - kChannelRecordRoom);
  int second = pool.takeChannelRoom();
  EXPECT_EQ(pool.freeRoom(), kPoolSize - 2 * kChannelRecordRoom);
  // The first record lies above the second: closed, its room cannot go back yet.
  pool.giveChannelRoom(first);
  EXPECT_EQ(pool.freeRoom(), kPoolSize - 2 * kChannelRecordRoom);
  leaveFree(pool, 4);
  EXPECT_EQ(failureOf([&] { variableHolding(pool, "abc"); }), 14);
  // With both closed, all of it goes back when the pool runs short.
  pool.giveChannelRoom(second);
  EXPECT_EQ(pool.freeRoom(), 4 + 2 * kChannelRecordRoom);
  StrVar v = variableHolding(pool, pattern(2 * kChannelRecordRoom + 2, 1));
  EXPECT_EQ(pool.freeRoom(), 0);
  EXPECT_EQ(toStdString(pool, v.value()), pattern(2 * kChannelRecordRoom + 2, 1));
}

TEST(StringPool, ARecordNeedsItsRoomAfterCompaction) {
  {
    StringPool pool;
    leaveFree(pool, kChannelRecordRoom - 2);
    EXPECT_EQ(failureOf([&] { pool.takeChannelRoom(); }), 7);
  }
  StringPool pool;
  // Scattered room: small free pieces everywhere, none at the top.
  std::vector<StrVar> vars;
  while (pool.wouldFit(60)) vars.push_back(variableHolding(pool, pattern(60, static_cast<int>(vars.size()))));
  leaveFree(pool, 0);
  for (size_t i = 0; i < 11; ++i) assign(pool, vars[i * 3], Str());
  ASSERT_GE(pool.freeRoom(), kChannelRecordRoom);
  int slot = -1;
  EXPECT_FALSE(failureOf([&] { slot = pool.takeChannelRoom(); }));
  for (size_t i = 0; i < vars.size(); ++i) {
    if (i % 3 == 0 && i < 33) continue;
    ASSERT_EQ(toStdString(pool, vars[i].value()), pattern(60, static_cast<int>(i))) << i;
  }
  // A record closed and opened again uses the same room.
  int free = pool.freeRoom();
  pool.giveChannelRoom(slot);
  EXPECT_EQ(pool.takeChannelRoom(), slot);
  EXPECT_EQ(pool.freeRoom(), free);
}

TEST(StringPool, WouldFitAnswersWithoutTakingRoom) {
  StringPool pool;
  pool.takeChannelRoom();
  leaveFree(pool, 64);
  const std::pair<int, bool> cases[] = {{0, true}, {1, true}, {61, true}, {62, true}, {63, false}, {100, false}};
  for (const auto& c : cases) {
    const int n = c.first;
    const bool fits = c.second;
    EXPECT_EQ(pool.wouldFit(n), fits) << n;
    EXPECT_EQ(pool.freeRoom(), 64);
    Str t;
    EXPECT_EQ(!failureOf([&] { t = makeTemp(pool, bytesOf(std::string(static_cast<size_t>(n), 'w'))); }), fits) << n;
    releaseIfTemp(pool, t);
  }
}

}  // namespace
}  // namespace logsift
