/*
 * Turns the keyword list into lookup tables once, then searches text by its spaces. The
 * constructor merges equal keywords into one text with several slots and fills the length table,
 * the bit filter and the hash table from it. A search gathers the spaces of one stretch, forms the
 * candidate words between them and puts each through those three tables in that order, cheapest
 * first. The tables do not change after construction; a search writes only to the caller's two
 * vectors.
 */
#include "scan/keyword_matcher.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace logsift {

namespace {

// Used by the portable path only; clang warns of it where SSE2 serves.
[[maybe_unused]] constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr size_t kStretch = 1 << 16;  // spaces are gathered this many positions at a time

// The indices of the spaces in text[from, to), into `spaces`, which has
// room for one per position; returns their number.
size_t gatherSpaces(const uint8_t* text, size_t from, size_t to, uint32_t* spaces) {
  size_t count = 0;
  size_t i = from;
  auto take = [&](uint64_t bits, size_t at) {
    while (bits != 0) {
      spaces[count++] = static_cast<uint32_t>(at + static_cast<unsigned>(std::countr_zero(bits)));
      // Clears the lowest set bit, so the indices come out in ascending order.
      bits &= bits - 1;
    }
  };
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(' ');
  for (; i + 16 <= to; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    take(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, space))), i);
  }
#else
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= to; i += 8) {
      uint64_t v;
      std::memcpy(&v, text + i, 8);
      uint64_t x = v ^ (kOnes * 0x20);
      // 0x80 in exactly the bytes of x that are zero, gathered to one bit a byte.
      uint64_t low = kOnes * 0x7F;
      // Adding 0x7F to a byte's low seven bits sets its top bit unless they are all zero, and the
      // sum is at most 0xFE, so nothing carries into the next byte.
      uint64_t t = ~(((x & low) + low) | x | low);
      // The multiplication moves the flag of byte k to bit 56 + k; a space in byte 2 thus gives
      // bit 2 after the shift.
      take(((t >> 7) * 0x0102040810204080ULL) >> 56, i);
    }
  }
#endif
  for (; i < to; ++i)
    if (text[i] == ' ') spaces[count++] = static_cast<uint32_t>(i);
  return count;
}

}  // namespace

void foldLetters(uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = p[i];
    // One comparison covers both ends of the range because the subtraction wraps: 'A' gives 224
    // and stays, 'c' gives 2 and becomes 'C'.
    p[i] = static_cast<uint8_t>(static_cast<uint8_t>(c - 'a') < 26 ? c - 32 : c);
  }
}

uint64_t KeywordMatcher::hashOf(const uint8_t* p, size_t n) {
  uint64_t h = 0xcbf29ce484222325ULL ^ n;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ULL;
  // Buckets are chosen by the low bits, so the high bits are folded down into them.
  return h ^ (h >> 29);
}

uint32_t KeywordMatcher::filterIndex(const uint8_t* p, size_t n) {
  uint32_t first = n > 0 ? p[0] : 0;
  uint32_t last = n > 0 ? p[n - 1] : 0;
  uint32_t key = (static_cast<uint32_t>(n) << 16) | (first << 8) | last;
  // The top 16 bits of the product index the 65,536 filter bits. Texts with equal length and end
  // bytes share a bit, so a clear bit rules a word out but a set bit proves nothing.
  return (key * 0x9E3779B1u) >> 16;
}

KeywordMatcher::KeywordMatcher(const std::vector<std::string>& keywords)
    : filter_(65536 / 64, 0), lengths_(100 * 100, 0) {
  // Equal keywords share one map entry, and since j rises, their slots are stored ascending.
  std::map<std::string, std::vector<int>> bySlot;
  for (size_t j = 0; j < keywords.size(); ++j)
    if (keywords[j].size() <= kLongestHit) bySlot[keywords[j]].push_back(static_cast<int>(j + 1));
  for (auto& [bytes, slots] : bySlot) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    Text t{bytes, hashOf(p, bytes.size()), static_cast<uint32_t>(slots_.size()),
           static_cast<uint32_t>(slots.size())};
    slots_.insert(slots_.end(), slots.begin(), slots.end());
    texts_.push_back(std::move(t));
    int m = static_cast<int>(std::count(bytes.begin(), bytes.end(), ' '));
    maxSpaces_ = std::max(maxSpaces_, m);
    // A text of at most 99 characters has at most 99 spaces, so the index stays below 10,000.
    // "DISK FULL" has m = 1 and n = 9 and marks entry 109.
    lengths_[static_cast<size_t>(m) * 100 + bytes.size()] = 1;
    uint32_t f = filterIndex(p, bytes.size());
    filter_[f >> 6] |= uint64_t{1} << (f & 63);
  }
  // At least twice as many buckets as texts, so probing always meets an empty bucket and ends; 999
  // texts get 2048.
  size_t size = 16;
  while (size < texts_.size() * 2) size <<= 1;
  table_.assign(size, Entry{});
  for (size_t i = 0; i < texts_.size(); ++i) {
    size_t at = texts_[i].hash & (size - 1);
    while (table_[at].text != 0) at = (at + 1) & (size - 1);
    table_[at].text = static_cast<uint32_t>(i + 1);
  }
}

const KeywordMatcher::Text* KeywordMatcher::lookup(const uint8_t* p, size_t n) const {
  uint64_t h = hashOf(p, n);
  size_t mask = table_.size() - 1;
  for (size_t at = h & mask; table_[at].text != 0; at = (at + 1) & mask) {
    const Text& t = texts_[table_[at].text - 1];
    if (t.hash == h && t.bytes.size() == n && std::memcmp(t.bytes.data(), p, n) == 0) return &t;
  }
  return nullptr;
}

size_t KeywordMatcher::find(const uint8_t* text, size_t lo, size_t hi, size_t skip, size_t maxHits,
                            std::vector<Hit>& out, std::vector<uint32_t>& spaces) const {
  if (texts_.empty()) return hi;
  for (size_t from = lo; from < hi; from += kStretch) {
    size_t to = std::min(hi, from + kStretch);
    // A keyword's closing space lies at most 100 positions after its match position.
    size_t end = to + KeywordMatcher::kLongestHit + 2;
    // gatherSpaces does not check bounds, so there must be room for a stretch made entirely of
    // spaces.
    if (spaces.size() < end - from) spaces.resize(end - from);
    size_t found = gatherSpaces(text, from, end, spaces.data());
    // Spaces from `to` onward serve here only as closing spaces; the next stretch takes them as
    // match positions.
    for (size_t k = 0; k < found && spaces[k] < to; ++k) {
      size_t p = spaces[k];
      // The skipped space gives no hit of its own but can still close an earlier candidate.
      if (p == skip) continue;
      size_t before = out.size();
      int matched = 0;
      for (int m = 0; m <= maxSpaces_; ++m) {
        size_t next = k + 1 + static_cast<size_t>(m);
        if (next >= found) break;
        // With p = 10 and the next spaces at 15 and 20, m = 0 gives a word of 4 characters and m =
        // 1 one of 9. The length grows with m, so the first one over the limit ends the loop.
        size_t n = spaces[next] - p - 1;
        if (n > kLongestHit) break;
        if (!lengths_[static_cast<size_t>(m) * 100 + n]) continue;
        uint32_t f = filterIndex(text + p + 1, n);
        if (!(filter_[f >> 6] & (uint64_t{1} << (f & 63)))) continue;
        const Text* t = lookup(text + p + 1, n);
        if (t == nullptr) continue;
        ++matched;
        for (uint32_t s = 0; s < t->slotCount; ++s) out.push_back(Hit{static_cast<uint32_t>(p), static_cast<uint16_t>(slots_[t->firstSlot + s])});
      }
      // Candidates arrive by their number of spaces, not by slot, so several matches at one
      // position need sorting.
      if (matched > 1)
        std::sort(out.begin() + static_cast<std::ptrdiff_t>(before), out.end(),
                  [](const Hit& a, const Hit& b) { return a.slot < b.slot; });
      // Tested only once a position is complete, so its hits are never split between two calls,
      // though `out` may end up above maxHits.
      if (matched > 0 && out.size() >= maxHits) return p + 1;
    }
  }
  return hi;
}

}  // namespace logsift
