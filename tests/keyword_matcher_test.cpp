// The keyword matcher against a plain model of the hit rule: at every
// position, every keyword, in slot order. Each way of searching that this
// machine can run (every prefilter mode at every vector width) must give
// the model's hits; texts end exactly where the matcher may read, so that
// AddressSanitizer sees a read past it.
#include "scan/fast/keyword_matcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/letter_fold.h"
#include "rig/hit_model.h"

namespace logsift {
namespace {

using testing::describe;
using testing::modelHits;
using testing::nameOf;

using Mode = SpacePrefilter::Mode;

// Every way of searching text[lo, hi) with the text ending at hi + 101:
// as it is, and with its letters to be read folded, which finds the hits
// of the folded text.
void expectModel(const std::vector<std::string>& keywords, const std::vector<uint8_t>& text, size_t lo, size_t hi,
                 size_t skip, const std::string& what) {
  ASSERT_EQ(text.size(), hi + 101) << what;
  std::vector<uint8_t> folded = text;
  for (uint8_t& c : folded) c = foldLetter(c);
  std::vector<Hit> want = modelHits(keywords, text, lo, hi, skip);
  std::vector<Hit> wantFolded = modelHits(keywords, folded, lo, hi, skip);
  for (const SpacePrefilter::Choice& c : testing::everySearch()) {
    KeywordMatcher matcher(keywords, c);
    std::vector<Hit> got;
    std::vector<uint32_t> spaces;
    EXPECT_EQ(matcher.find(text.data(), lo, hi, skip, SIZE_MAX, got, spaces), hi);
    EXPECT_EQ(describe(got), describe(want)) << what << ", " << nameOf(matcher.prefilter());
    got.clear();
    EXPECT_EQ(matcher.find(text.data(), lo, hi, skip, SIZE_MAX, got, spaces, TextCase::kToFold), hi);
    EXPECT_EQ(describe(got), describe(wantFolded)) << what << ", read folded, " << nameOf(matcher.prefilter());
  }
}

std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// The whole text searched, with the 101 bytes the matcher may read beyond.
std::vector<uint8_t> searched(const std::string& s) { return bytesOf(s + std::string(101, '.')); }

TEST(KeywordMatcher, MatchesModelOnCases) {
  const std::string k98(98, 'Q'), k99(99, 'Q'), k100(100, 'Q');
  struct Case {
    const char* what;
    std::vector<std::string> keywords;
    std::string text;
  };
  const Case cases[] = {
      {"one word", {"ERROR"}, " ERROR ERROR, ERRORS  ERROR\tERROR ERROR"},
      {"overlapping", {"X X"}, " X X X X X "},
      {"inner, leading and trailing spaces", {"A B", " A", "A ", " ", "A  B"}, "  A B  A  B   A B "},
      {"the empty keyword", {"", "Z"}, "   Z  Z Z   "},
      {"one and two bytes", {"A", "AB", "B"}, " A AB B A B AB A"},
      {"98, 99 and 100 bytes", {k98, k99, k100}, " " + k98 + " " + k99 + " " + k100 + " " + k99 + " "},
      {"a keyword and its beginnings", {"GET /A", "GET", "GET /A B", "GET /"}, " GET /A B GET /A GET / GET "},
      {"bytes above 0x7F", {"\x80\xff", "\xe9t\xe9", "\xff"}, " \x80\xff \xe9t\xe9 \xff \xff\xff \x80\xff"},
      {"duplicates hit in slot order", {"B", "A B", "B", "A"}, " A B B A "},
      {"near misses: one byte other, one byte more or less",
       {"ABCDEFGHIJKLMNOPQRS", "ABCDEFGH", "ABCDEFGHI", "ABC", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"},
       " ABCDEFGHIXKLMNOPQRS ABCDEFGX ABCDEFGHX ABD AB ABCD ABCDEFGHIJKLMNOPQR ABCDEFGHIJKLMNOPQRS "
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456788 ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678 ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 "
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789A ABCDEFGH ABCDEFGHI ABC "},
      {"case is kept", {"error", "ERROR"}, " error ERROR Error "},
      {"nothing but spaces", {"", " ", "  "}, std::string(40, ' ')},
      {"no keywords", {}, " A B "},
      {"only keywords too long", {k100, k100 + "Q"}, " " + k100 + " "},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> text = searched(c.text);
    expectModel(c.keywords, text, 0, c.text.size(), SIZE_MAX, c.what);
  }
}

// A keyword can end in the 101 bytes past hi, and text before lo is no
// part of the search.
TEST(KeywordMatcher, FindsHitsRunningPastTheSearchedStretch) {
  const std::string k99(99, 'W');
  std::string s = " " + k99 + " AB " + std::string(60, '-') + " AB " + k99;
  std::vector<uint8_t> text = bytesOf(s + " .");
  size_t hi = text.size() - 101;
  ASSERT_EQ(text[hi - 1], ' ');
  expectModel({k99, "AB"}, text, 0, hi, SIZE_MAX, "a 99-byte keyword ending at hi + 100");
  expectModel({k99, "AB"}, text, 1, hi, SIZE_MAX, "a hit just before lo");
}

class TextMaker {
 public:
  explicit TextMaker(unsigned seed) : rng_(seed) {}
  size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

  // Few distinct bytes, so that words meet keywords often.
  uint8_t byte() {
    static const uint8_t bytes[] = {'A', 'B', 'X', 'a', ' ', ' ', ' ', '\t', 0x80, 0xFF, 'Q', 0x1A};
    return bytes[below(sizeof bytes)];
  }
  std::string word(size_t n) {
    std::string w;
    for (size_t i = 0; i < n; ++i) w += static_cast<char>(byte());
    return w;
  }
  std::vector<std::string> keywords(size_t count) {
    static const size_t lengths[] = {0, 1, 1, 2, 2, 3, 3, 4, 5, 7, 8, 9, 15, 16, 17, 24, 98, 99, 100, 130};
    std::vector<std::string> k;
    for (size_t i = 0; i < count; ++i) {
      if (!k.empty() && below(8) == 0) {
        k.push_back(k[below(k.size())]);
      } else if (below(10) == 0) {
        k.push_back(std::string(below(4), ' ') + word(1 + below(3)) + " " + word(below(3)));
      } else {
        k.push_back(word(lengths[below(sizeof lengths / sizeof lengths[0])]));
      }
    }
    return k;
  }
  // Random bytes with keywords planted between spaces, some at the given
  // places (the edges of the search).
  std::vector<uint8_t> text(const std::vector<std::string>& keywords, size_t size, const std::vector<size_t>& at) {
    std::vector<uint8_t> t(size);
    for (uint8_t& c : t) c = byte();
    auto plant = [&](size_t p) {
      const std::string& k = keywords[below(keywords.size())];
      if (p + k.size() + 2 > size) return;
      t[p] = ' ';
      std::copy(k.begin(), k.end(), t.begin() + static_cast<std::ptrdiff_t>(p) + 1);
      t[p + k.size() + 1] = ' ';
    };
    for (size_t i = 0; i < size / 12; ++i) plant(below(size));
    for (size_t p : at) plant(p);
    return t;
  }

 private:
  std::mt19937 rng_;
};

TEST(KeywordMatcher, MatchesModelOnGeneratedTexts) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    TextMaker g(seed);
    size_t count = seed % 10 == 0 ? 999 : 1 + g.below(12);
    std::vector<std::string> keywords = g.keywords(count);
    size_t lo = g.below(40);
    size_t hi = lo + (seed % 10 == 0 ? 300 : 1 + g.below(1500));
    std::vector<uint8_t> text =
        g.text(keywords, hi + 101, {lo > 0 ? lo - 1 : 0, lo, lo + 1, hi - 1, hi > 2 ? hi - 2 : 0, hi, hi + 1});
    size_t skip = g.below(3) == 0 ? lo + g.below(hi - lo) : SIZE_MAX;
    expectModel(keywords, text, lo, hi, skip, "seed " + std::to_string(seed));
  }
}

// The stretches that candidates are gathered in are 16K positions long.
TEST(KeywordMatcher, MatchesModelAcrossGatheringStretches) {
  TextMaker g(99);
  std::vector<std::string> keywords = g.keywords(6);
  size_t hi = 4 * 16384 + 77;
  std::vector<uint8_t> text = g.text(keywords, hi + 101, {16383, 16384, 16385, 32767, 32768, 49151, 65536});
  expectModel(keywords, text, 3, hi, 32768, "four stretches");
}

// Searching in turns of at most maxHits hits gives the same hits; each
// turn ends after the first position at which it has maxHits or more.
// Keywords of capitals (and some of small letters, which only a text as
// it is can hit) planted in small letters and in mixed ones, of every length
// a word of the text is read in: up to 8 bytes, 8 and 16 with their head
// and tail words, and longer ones with words between.
TEST(KeywordMatcher, ReadFoldedFindsTheKeywordsWrittenInSmallLetters) {
  std::mt19937 rng(5);
  auto below = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  std::vector<std::string> keywords;
  for (size_t n : {1, 2, 3, 7, 8, 9, 15, 16, 17, 23, 24, 25, 40, 99}) {
    std::string k;
    for (size_t i = 0; i < n; ++i) k += i % 6 == 5 && i + 1 < n ? ' ' : static_cast<char>('A' + below(26));
    keywords.push_back(k);
  }
  keywords.push_back("small");
  std::string s;
  while (s.size() < 6000) {
    std::string k = keywords[below(keywords.size())];
    for (char& c : k)
      if (below(3) != 0 && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    // A planted keyword, now and then with one letter changed to another.
    if (below(5) == 0) k[below(k.size())] = 'q';
    s += " " + k + (below(4) == 0 ? "x " : " ");
  }
  std::vector<uint8_t> text = searched(s);
  expectModel(keywords, text, 0, text.size() - 101, SIZE_MAX, "keywords in small letters");
}

TEST(KeywordMatcher, ResumesAfterMaxHits) {
  TextMaker g(5);
  std::vector<std::string> keywords = {"A", "", "A", "B A", " "};
  size_t hi = 4000;
  std::vector<uint8_t> text = g.text(keywords, hi + 101, {});
  size_t skip = 1999;
  std::vector<Hit> want = modelHits(keywords, text, 0, hi, skip);
  ASSERT_GT(want.size(), 200u);
  KeywordMatcher matcher(keywords);
  for (size_t maxHits : {1u, 2u, 3u, 7u, 100u}) {
    std::vector<Hit> all, turn;
    std::vector<uint32_t> spaces;
    size_t at = 0;
    int turns = 0;
    while (at < hi) {
      turn.clear();
      size_t next = matcher.find(text.data(), at, hi, skip, maxHits, turn, spaces);
      ASSERT_GT(next, at);
      if (next < hi) {
        ASSERT_GE(turn.size(), maxHits);
        EXPECT_EQ(turn.back().position, next - 1);
        size_t sooner = static_cast<size_t>(
            std::count_if(turn.begin(), turn.end(), [&](const Hit& h) { return h.position < next - 1; }));
        EXPECT_LT(sooner, maxHits) << "a turn went on past the position that filled it";
      }
      all.insert(all.end(), turn.begin(), turn.end());
      at = next;
      ++turns;
    }
    EXPECT_EQ(describe(all), describe(want)) << "at most " << maxHits;
    EXPECT_GT(turns, 1);
  }
}

// The vector test serves keyword sets of few leads, where the machine has
// it: on two bytes where they pass next to nothing, on three where the
// leads are many; 676 keywords of every pair of letters would pass most
// spaces.
TEST(KeywordMatcher, PrefilterSuitsTheKeywordSet) {
  std::vector<std::string> everyPair, spreadPairs;
  for (char a = 'A'; a <= 'Z'; ++a)
    for (char b = 'A'; b <= 'Z'; ++b) everyPair.push_back(std::string{a, b, 'X'});
  for (int i = 0; i < 40; ++i) spreadPairs.push_back(everyPair[static_cast<size_t>(i * 97 % 676)]);
  bool vectors = machineVectorWidth() >= VectorWidth::kSsse3;
  struct Case {
    const char* what;
    std::vector<std::string> keywords;
    Mode mode;
  };
  const Case cases[] = {
      {"a few words", {"ERROR", "WARN", "FATAL"}, vectors ? Mode::kPairBuckets : Mode::kLeadTable},
      {"40 spread pairs", spreadPairs, vectors ? Mode::kTripleBuckets : Mode::kLeadTable},
      {"every pair", everyPair, Mode::kLeadTable},
  };
  for (const Case& c : cases) {
    KeywordMatcher matcher(c.keywords);
    EXPECT_EQ(matcher.prefilter().mode(), c.mode) << c.what;
    EXPECT_EQ(matcher.prefilter().width(), machineVectorWidth()) << c.what;
  }
}

TEST(FoldLetters, TheRuleFoldsTheLettersAToZAlone) {
  struct Case {
    uint8_t code;
    uint8_t folded;
  };
  const Case cases[] = {{'a', 'A'}, {'m', 'M'}, {'z', 'Z'}, {'`', '`'}, {'{', '{'}, {'A', 'A'}, {'Z', 'Z'},
                        {'@', '@'}, {'[', '['}, {0x00, 0x00}, {0xE1, 0xE1}, {0xFA, 0xFA}, {0xFF, 0xFF}};
  for (const Case& c : cases) EXPECT_EQ(foldLetter(c.code), c.folded) << int{c.code};
}

// The vector fold (its narrower forms take the short runs) folds as the rule
// does, at any length and alignment.
TEST(FoldLetters, FoldsOnlyAToZ) {
  std::vector<uint8_t> all(300);  // every byte value
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i * 7);
  for (size_t from : {0u, 1u, 13u})
    for (size_t n = 0; n + from <= all.size(); ++n) {
      std::vector<uint8_t> got = all;
      foldLetters(got.data() + from, n);
      for (size_t i = 0; i < got.size(); ++i) {
        uint8_t c = all[i];
        uint8_t want = i >= from && i < from + n ? foldLetter(c) : c;
        ASSERT_EQ(got[i], want) << "byte " << i << " of " << n << " from " << from;
      }
    }
}

}  // namespace
}  // namespace logsift
