// Finding every keyword hit in a stretch of scanned text at a cost that
// does not grow with the number of keywords.
//
// A keyword of n characters hits at match position P when text[P] is a
// space, text[P+1..P+n] is the keyword and text[P+n+1] is a space, n at
// most 99. So every hit starts at a space, and a keyword with m spaces
// inside ends just before the (m+1)-th space after P. The search runs in
// two steps:
//  - a prefilter passes only the spaces followed by a pair of bytes that
//    some keyword begins with, testing many positions at once;
//  - at each of those, the word up to the next space is looked up, by its
//    length and one probe of a hash table of the keyword texts and of
//    their beginnings up to an inner space. Only where it is such a
//    beginning is the text up to the next space looked up in turn, so a
//    keyword of several words costs nothing until its first word is there.
// The work per space is the same for 10 keywords as for 999; what grows
// with the keyword set is only the share of spaces the prefilter passes.
//
// The text is either as the window holds it (its letters folded from the
// log's 201st character on) or, past the fill's characters, as the log
// holds it, its letters to be folded: then they are folded where they are
// read, so that the text needs no pass of its own before the search.
//
// Threads: a matcher is built once, on one thread, and not changed after;
// the search threads then call find at the same time, each with its own
// output and room.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scan/fast/space_prefilter.h"
#include "scan/window_positions.h"

namespace logsift {

enum class TextCase : uint8_t {
  kAsWindowed,  // as the window holds it
  kToFold,      // every letter to be read folded
};

struct Hit {
  uint32_t position;  // the match position's index in the searched text
  uint16_t slot;      // keyword slot, from 1
};

class KeywordMatcher {
 public:
  // The positions find gathers at a time: room for as many spaces, which
  // a search then never grows.
  static constexpr size_t kSpacesRoom = size_t{1} << 14;

  // keywords[j - 1] is the keyword of slot j; those longer than 99 never
  // hit. `prefilter` is for tests that hold each way of searching to the
  // others; by default it suits the keyword set and the machine.
  explicit KeywordMatcher(const std::vector<std::string>& keywords, SpacePrefilter::Choice prefilter = {});

  const SpacePrefilter& prefilter() const { return prefilter_; }

  // Appends the hits whose match positions lie in text[lo, hi), in order of
  // position and, at one position, of slot; `skip` (an index, or SIZE_MAX)
  // is passed over. The text must be readable up to hi + 101, and shorter
  // than 4 GiB. Stops after the first position at which out holds
  // `maxHits` or more, and returns the index where the search goes on (hi
  // when it is done). `spaces` is room the search reuses from call to call.
  size_t find(const uint8_t* text, size_t lo, size_t hi, size_t skip, size_t maxHits, std::vector<Hit>& out,
              std::vector<uint32_t>& spaces, TextCase textCase = TextCase::kAsWindowed) const;

 private:
  // A keyword text, or the beginning of one up to an inner space, or both.
  struct Text {
    std::string bytes;
    uint64_t head = 0;       // the first 8 bytes (fewer, zero-filled)
    uint64_t tail = 0;       // the last 8 bytes, when there are more than 8
    uint32_t firstSlot = 0;  // into slots_
    uint32_t slotCount = 0;  // 0: only the beginning of longer keywords
    bool goesOn = false;     // some keyword goes on from here with a space
  };
  struct Entry {
    uint32_t hash = 0;
    uint32_t text = 0;  // index into texts_, plus 1; 0 for an empty bucket
  };

  template <bool kFold>
  size_t findIn(const uint8_t* text, size_t lo, size_t hi, size_t skip, size_t maxHits, std::vector<Hit>& out,
                std::vector<uint32_t>& spaces) const;
  // Adds the hits at the space p, in slot order; returns whether any.
  template <bool kFold>
  bool hitsAt(const uint8_t* text, size_t p, std::vector<Hit>& out) const;
  template <bool kFold>
  const Text* lookup(const uint8_t* p, size_t n) const;

  SpacePrefilter prefilter_;
  std::vector<Text> texts_;
  std::vector<uint16_t> slots_;  // the slots of each text, ascending
  std::vector<Entry> table_;     // open addressing, power-of-two size
  // Bit n of lengths_[m]: a text of n bytes with m spaces exists.
  std::vector<std::array<uint64_t, 2>> lengths_;
};

// Folds the letters in place by the one rule (platform/letter_fold.h), many
// bytes at a time.
void foldLetters(uint8_t* p, size_t n);

}  // namespace logsift
