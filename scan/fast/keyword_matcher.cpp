#include "scan/fast/keyword_matcher.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>

#include "platform/letter_fold.h"
#include "platform/vector_instructions.h"

namespace logsift {

namespace {

// Candidates are gathered this many positions at a time, into 64 KiB of
// room per search thread.
constexpr size_t kStretch = KeywordMatcher::kSpacesRoom;
constexpr size_t kReach = kFromMatch;  // from a hit's space to past its closing one

// Eight bytes of the text, their letters folded where the text is to be
// read folded.
template <bool kFold = false>
uint64_t load8(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return kFold ? foldLetters8(v) : v;
}

// The first n bytes of p (n below 8), as load8 would place them, the rest
// zero; p must be readable for 8 bytes.
template <bool kFold = false>
uint64_t firstBytes(const uint8_t* p, size_t n) {
  uint64_t keep = n == 0 ? 0 : ~uint64_t{0} >> (64 - 8 * n);
  if constexpr (std::endian::native == std::endian::big) keep = n == 0 ? 0 : ~uint64_t{0} << (64 - 8 * n);
  return load8<kFold>(p) & keep;
}

// The head and tail words of n bytes at p, which must be readable for at
// least 8 bytes.
struct Words {
  uint64_t head;
  uint64_t tail;
};
template <bool kFold = false>
Words wordsOf(const uint8_t* p, size_t n) {
  return {n >= 8 ? load8<kFold>(p) : firstBytes<kFold>(p, n), n > 8 ? load8<kFold>(p + n - 8) : 0};
}

template <bool kFold = false>
uint64_t hashOf(const uint8_t* p, size_t n, Words w) {
  uint64_t h = (w.head * 0x9E3779B97F4A7C15ULL) ^ (w.tail * 0xC2B2AE3D27D4EB4FULL) ^ n;
  for (size_t i = 8; i + 8 < n; i += 8) h = (h ^ load8<kFold>(p + i)) * 0x100000001B3ULL;
  h *= 0xFF51AFD7ED558CCDULL;
  return h ^ (h >> 32);
}

// Whether the n bytes at text, of which the first and the last 8 are known
// to be equal, equal the keyword's; n is above 16.
template <bool kFold>
bool sameMiddle(const std::string& keyword, const uint8_t* text, size_t n) {
  const auto* k = reinterpret_cast<const uint8_t*>(keyword.data());
  if constexpr (!kFold) return std::memcmp(k + 8, text + 8, n - 16) == 0;
  for (size_t i = 8; i < n - 8; i += 8) {
    size_t at = std::min(i, n - 16);  // the last word may overlap the one before
    if (load8(k + at) != load8<true>(text + at)) return false;
  }
  return true;
}

// The first space in text[from, limit), or limit; text[limit - 16, limit)
// must be readable.
size_t nextSpace(const uint8_t* text, size_t from, size_t limit) {
#if defined(LOGSIFT_X86)
  const __m128i space = _mm_set1_epi8(' ');
  for (; from + 16 <= limit; from += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + from));
    unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, space)));
    if (bits != 0) return from + static_cast<unsigned>(std::countr_zero(bits));
  }
  if (from < limit) {
    // The last 16 bytes once more: those before `from` hold no space.
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + limit - 16));
    unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, space)));
    // Drops the bits of bytes before `from`, so that bit 0 stands for `from` itself: with 4 bytes
    // left the shift is 12.
    bits >>= 16 - (limit - from);
    if (bits != 0) return from + static_cast<unsigned>(std::countr_zero(bits));
  }
  return limit;
#else
  while (from < limit && text[from] != ' ') ++from;
  return from;
#endif
}

void foldPortable(uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) p[i] = foldLetter(p[i]);
}

#if defined(LOGSIFT_X86)

// The folded letters shifted to the lowest signed bytes, where one
// signed comparison finds them: only they are below kAboveShifted.
constexpr char kShiftBy = static_cast<char>(0x80 - kFirstFolded);
constexpr char kAboveShifted = static_cast<char>(-128 + (kLastFolded - kFirstFolded + 1));
constexpr char kBy = static_cast<char>(kFoldedBy);

// Folding twice changes nothing, so the last block may overlap the one
// before it.
void foldSse2(uint8_t* p, size_t n) {
  if (n < 16) return foldPortable(p, n);
  auto fold = [](uint8_t* at) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    // SSE2 compares bytes only as signed, so the shift moves the first folded letter to -128 and
    // one comparison tests the whole range.
    __m128i lower = _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(kShiftBy)), _mm_set1_epi8(kAboveShifted));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_sub_epi8(v, _mm_and_si128(lower, _mm_set1_epi8(kBy))));
  };
  for (size_t i = 0; i + 16 <= n; i += 16) fold(p + i);
  // Covers the remainder: for n = 40 the loop folds from 0 and 16, and this block starts at 24.
  fold(p + n - 16);
}

// Compiled for AVX2 whatever the build's target, so it may run only after foldLetters has checked
// the machine.
__attribute__((target("avx2"))) inline void foldBlockAvx2(uint8_t* at) {
  __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  __m256i lower = _mm256_cmpgt_epi8(_mm256_set1_epi8(kAboveShifted), _mm256_add_epi8(v, _mm256_set1_epi8(kShiftBy)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), _mm256_sub_epi8(v, _mm256_and_si256(lower, _mm256_set1_epi8(kBy))));
}

__attribute__((target("avx2"))) void foldAvx2(uint8_t* p, size_t n) {
  if (n < 32) return foldSse2(p, n);
  for (size_t i = 0; i + 32 <= n; i += 32) foldBlockAvx2(p + i);
  foldBlockAvx2(p + n - 32);
}

#endif

}  // namespace

void foldLetters(uint8_t* p, size_t n) {
#if defined(LOGSIFT_X86)
  // Chosen once, at the first call; the initialization of a local static is thread-safe.
  static const auto fold = machineVectorWidth() == VectorWidth::kAvx2 ? foldAvx2 : foldSse2;
  fold(p, n);
#else
  foldPortable(p, n);
#endif
}

namespace {

std::vector<std::string> hittable(const std::vector<std::string>& keywords) {
  std::vector<std::string> texts;
  for (const std::string& k : keywords)
    if (k.size() <= kLongestKeyword) texts.push_back(k);
  return texts;
}

}  // namespace

KeywordMatcher::KeywordMatcher(const std::vector<std::string>& keywords, SpacePrefilter::Choice prefilter)
    : prefilter_(hittable(keywords), prefilter) {
  std::map<std::string, std::vector<uint16_t>> bySlot;
  for (size_t j = 0; j < keywords.size(); ++j)
    if (keywords[j].size() <= kLongestKeyword) bySlot[keywords[j]].push_back(static_cast<uint16_t>(j + 1));
  std::map<std::string, size_t> index;
  auto textFor = [&](const std::string& bytes) -> Text& {
    auto [at, added] = index.try_emplace(bytes, texts_.size());
    if (added) {
      texts_.push_back(Text{});
      texts_.back().bytes = bytes;
    }
    return texts_[at->second];
  };
  for (const auto& [bytes, slots] : bySlot) {
    // This reference is good only until the next textFor, which may grow texts_ and move its
    // elements. The slot fields are therefore filled before the beginnings are added.
    Text& t = textFor(bytes);
    t.firstSlot = static_cast<uint32_t>(slots_.size());
    t.slotCount = static_cast<uint32_t>(slots.size());
    slots_.insert(slots_.end(), slots.begin(), slots.end());
    // The keyword "a b c" marks "a" and "a b" as going on, creating them with no slots if they are
    // not keywords themselves.
    for (size_t i = bytes.find(' '); i != std::string::npos; i = bytes.find(' ', i + 1))
      textFor(bytes.substr(0, i)).goesOn = true;
  }
  // At least twice as many buckets as texts, so 9 texts get 32. The empty buckets this guarantees
  // are what ends the probing in lookup.
  size_t size = 16;
  while (size < texts_.size() * 2) size <<= 1;
  table_.assign(size, Entry{});
  for (size_t i = 0; i < texts_.size(); ++i) {
    Text& t = texts_[i];
    // Lets load8 read 8 bytes even from a shorter text.
    std::string padded = t.bytes + std::string(8, '\0');
    const auto* p = reinterpret_cast<const uint8_t*>(padded.data());
    Words w = wordsOf(p, t.bytes.size());
    t.head = w.head;
    t.tail = w.tail;
    uint64_t h = hashOf(p, t.bytes.size(), w);
    size_t at = h & (size - 1);
    while (table_[at].text != 0) at = (at + 1) & (size - 1);
    table_[at] = Entry{static_cast<uint32_t>(h >> 32), static_cast<uint32_t>(i + 1)};
    size_t m = static_cast<size_t>(std::count(t.bytes.begin(), t.bytes.end(), ' '));
    if (lengths_.size() <= m) lengths_.resize(m + 1, {0, 0});
    // A length of 70 sets bit 6 of word 1; the limit of 99 keeps the index within the two words.
    lengths_[m][t.bytes.size() >> 6] |= uint64_t{1} << (t.bytes.size() & 63);
  }
}

template <bool kFold>
const KeywordMatcher::Text* KeywordMatcher::lookup(const uint8_t* p, size_t n) const {
  Words w = wordsOf<kFold>(p, n);
  uint64_t h = hashOf<kFold>(p, n, w);
  size_t mask = table_.size() - 1;
  for (size_t at = h & mask; table_[at].text != 0; at = (at + 1) & mask) {
    if (table_[at].hash != static_cast<uint32_t>(h >> 32)) continue;
    const Text& t = texts_[table_[at].text - 1];
    if (t.head == w.head && t.tail == w.tail && t.bytes.size() == n && (n <= 16 || sameMiddle<kFold>(t.bytes, p, n)))
      return &t;
  }
  return nullptr;
}

template <bool kFold>
bool KeywordMatcher::hitsAt(const uint8_t* text, size_t p, std::vector<Hit>& out) const {
  size_t limit = p + kReach;
  size_t before = out.size();
  int matched = 0;
  size_t end = nextSpace(text, p + 1, limit);
  for (size_t m = 0; m < lengths_.size(); ++m) {
    size_t n = end - p - 1;
    if (n > kLongestKeyword || !((lengths_[m][n >> 6] >> (n & 63)) & 1)) break;
    const Text* t = lookup<kFold>(text + p + 1, n);
    if (t == nullptr) break;
    if (t->slotCount != 0) {
      ++matched;
      for (uint32_t s = 0; s < t->slotCount; ++s)
        out.push_back(Hit{static_cast<uint32_t>(p), slots_[t->firstSlot + s]});
    }
    if (!t->goesOn) break;
    end = nextSpace(text, end + 1, limit);
  }
  if (matched > 1)
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(before), out.end(),
              [](const Hit& a, const Hit& b) { return a.slot < b.slot; });
  return matched > 0;
}

size_t KeywordMatcher::find(const uint8_t* text, size_t lo, size_t hi, size_t skip, size_t maxHits,
                            std::vector<Hit>& out, std::vector<uint32_t>& spaces, TextCase textCase) const {
  if (textCase == TextCase::kToFold) return findIn<true>(text, lo, hi, skip, maxHits, out, spaces);
  return findIn<false>(text, lo, hi, skip, maxHits, out, spaces);
}

template <bool kFold>
size_t KeywordMatcher::findIn(const uint8_t* text, size_t lo, size_t hi, size_t skip, size_t maxHits,
                              std::vector<Hit>& out, std::vector<uint32_t>& spaces) const {
  if (texts_.empty()) return hi;
  for (size_t from = lo; from < hi; from += kStretch) {
    size_t to = std::min(hi, from + kStretch);
    if (spaces.size() < to - from) spaces.resize(to - from);
    size_t found = prefilter_.gather(text, from, to, spaces.data());
    for (size_t k = 0; k < found; ++k) {
      size_t p = spaces[k];
      if (p != skip && hitsAt<kFold>(text, p, out) && out.size() >= maxHits) return p + 1;
    }
  }
  return hi;
}

}  // namespace logsift
