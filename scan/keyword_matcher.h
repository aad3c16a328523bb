// Finding every keyword hit in a stretch of scanned text at a cost that
// does not grow with the number of keywords.
//
// A keyword of n characters hits at match position P when text[P] is a
// space, text[P+1..P+n] is the keyword and text[P+n+1] is a space, n at
// most 99. So every hit starts at a space, and its keyword ends just before
// the (m+1)-th space after P, where m is the number of spaces inside the
// keyword. Each space of the text thus offers one candidate word per
// distinct m among the keywords (one, for keywords without spaces), and a
// candidate is settled by its length, a 64K-bit filter on its length and
// end bytes, and one probe of a hash table of the keyword texts. This
// beats a byte-by-byte automaton (Aho-Corasick) here: spaces are found
// sixteen bytes at a time, most words are dropped by the filter without
// being read, and the work per space is the same for 10 keywords as for
// 999.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace logsift {

struct Hit {
  uint32_t position;  // the match position's index in the searched text
  uint16_t slot;      // keyword slot, from 1
};

class KeywordMatcher {
 public:
  static constexpr int kLongestHit = 99;

  // keywords[j - 1] is the keyword of slot j; those longer than 99 never hit.
  explicit KeywordMatcher(const std::vector<std::string>& keywords);

  bool empty() const { return texts_.empty(); }

  // Appends the hits whose match positions lie in text[lo, hi), in order of
  // position and, at one position, of slot; `skip` (an index, or SIZE_MAX)
  // is passed over. The text must be readable up to hi + 101, and shorter
  // than 4 GiB. Stops after the first position at which out holds
  // `maxHits` or more, and returns the index where the search goes on (hi
  // when it is done).
  size_t find(const uint8_t* text, size_t lo, size_t hi, size_t skip, size_t maxHits, std::vector<Hit>& out,
              std::vector<uint32_t>& spaces) const;

 private:
  struct Entry {
    uint32_t text = 0;  // index into texts_, plus 1; 0 for an empty bucket
  };
  struct Text {
    std::string bytes;
    uint64_t hash;
    uint32_t firstSlot;  // into slots_
    uint32_t slotCount;
  };

  static uint64_t hashOf(const uint8_t* p, size_t n);
  static uint32_t filterIndex(const uint8_t* p, size_t n);
  const Text* lookup(const uint8_t* p, size_t n) const;

  std::vector<Text> texts_;
  std::vector<int> slots_;      // the slots of each text, ascending
  std::vector<Entry> table_;    // open addressing, power-of-two size
  std::vector<uint64_t> filter_;  // 65,536 bits
  std::vector<uint8_t> lengths_;  // [m * 100 + n]: a keyword of n characters with m spaces exists
  int maxSpaces_ = -1;
};

// Folds the letters a-z to A-Z in place.
void foldLetters(uint8_t* p, size_t n);

}  // namespace logsift
