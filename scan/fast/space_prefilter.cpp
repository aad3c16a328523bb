#include "scan/fast/space_prefilter.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#include "platform/letter_fold.h"
#include "platform/vector_instructions.h"

namespace logsift {

namespace {

// The bucket test is worth its shuffles while it passes at most this share
// of the common pairs, and it takes the third byte too beyond the second
// share. Measured with the matcher's benchmark on a generated log: 128
// keywords of spread pairs of letters (0.085) search at 3.9 GB/s with the
// pair test and 2.5 without, and three times as fast again with the
// triple test; a keyword for every pair of letters (0.26) takes as long
// with the pair test as without. The triple test costs 30% more where the
// pair test passes next to nothing (0.0065 and less) and saves two thirds
// from 0.019 on.
constexpr double kBucketLimit = 0.25;
constexpr double kThirdByteFrom = 0.01;
constexpr size_t kMostBucketItems = 128;  // keeps the merging of buckets quick

// The bytes that mostly follow a space in a folded log.
constexpr std::string_view kCommonBytes = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -_.:/=[](),;'\"";

// The lead table's bit for the bytes at p up to the first space, three at
// most, their letters folded: what a keyword's padded rest begins with, or
// a text's that may be folded only as it is read. p must be readable for
// four bytes.
inline uint32_t leadIndex(const uint8_t* p) {
  uint32_t v;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, 4);
    v = static_cast<uint32_t>(foldLetters8(v));
  } else {
    v = foldLetter(p[0]) | (uint32_t{foldLetter(p[1])} << 8) | (uint32_t{foldLetter(p[2])} << 16);
  }
  uint32_t keep = p[0] == ' ' ? 0xFF : p[1] == ' ' ? 0xFFFF : 0xFFFFFF;
  return ((v & keep) * 0x9E3779B1u) >> 16;
}

struct Leads {
  const uint64_t* bits;

  bool admit(const uint8_t* p) const {
    uint32_t i = leadIndex(p);
    return (bits[i >> 6] >> (i & 63)) & 1;
  }
};

// One bucket's reach: per byte of the lead, the sets of low and high
// nibbles (bit v set for nibble value v).
struct Reach {
  uint16_t low[3] = {};
  uint16_t high[3] = {};

  double size() const {
    double s = 1;
    for (int b = 0; b < 3; ++b) s *= std::popcount(low[b]) * std::popcount(high[b]);
    return s;
  }
  Reach with(const Reach& o) const {
    Reach r;
    for (int b = 0; b < 3; ++b) {
      r.low[b] = static_cast<uint16_t>(low[b] | o.low[b]);
      r.high[b] = static_cast<uint16_t>(high[b] | o.high[b]);
    }
    return r;
  }
  bool operator==(const Reach&) const = default;
};

// Appends the positions at + (bit index) of the set bits of `bits` that
// the lead table admits.
inline size_t take(uint64_t bits, size_t at, const uint8_t* text, const Leads& leads, uint32_t* out, size_t count) {
  while (bits != 0) {
    size_t p = at + static_cast<unsigned>(std::countr_zero(bits));
    bits &= bits - 1;
    out[count] = static_cast<uint32_t>(p);
    count += leads.admit(text + p + 1);
  }
  return count;
}

size_t gatherPortable(const uint8_t* text, size_t from, size_t to, const Leads& leads, uint32_t* out) {
  size_t count = 0;
  for (size_t i = from; i < to; ++i)
    if (text[i] == ' ') count = take(1, i, text, leads, out, count);
  return count;
}

#if defined(LOGSIFT_X86)

// The low `n` bits, n at most 64.
inline uint64_t lowBits(size_t n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

size_t gatherSse2(const uint8_t* text, size_t from, size_t to, const Leads& leads, uint32_t* out) {
  const __m128i space = _mm_set1_epi8(' ');
  size_t count = 0;
  for (size_t i = from; i < to; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    uint64_t bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, space)));
    count = take(bits & lowBits(to - i), i, text, leads, out, count);
  }
  return count;
}

__attribute__((target("avx2"))) inline uint64_t spacesAt(const uint8_t* p) {
  __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(' '))));
}

__attribute__((target("avx2"))) size_t gatherAvx2(const uint8_t* text, size_t from, size_t to,
                                                   const Leads& leads, uint32_t* out) {
  size_t count = 0;
  size_t i = from;
  for (; i + 64 <= to; i += 64)
    count = take(spacesAt(text + i) | (spacesAt(text + i + 32) << 32), i, text, leads, out, count);
  for (; i < to; i += 32) count = take(spacesAt(text + i) & lowBits(to - i), i, text, leads, out, count);
  return count;
}

struct NibbleTables {
  __m256i low[3];
  __m256i high[3];
};

// The bucket bits of the byte at p, nonzero for the buckets that have one
// of its low and one of its high nibbles at byte b of their leads.
__attribute__((target("avx2"))) inline __m256i bucketsOf(const uint8_t* p, __m256i low, __m256i high) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  return _mm256_and_si256(_mm256_shuffle_epi8(low, _mm256_and_si256(v, nibble)),
                          _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)));
}

// Of the 32 positions from p, the spaces whose next kBytes bytes share a
// bucket.
template <int kBytes>
__attribute__((target("avx2"))) inline uint32_t passingAt(const uint8_t* p, const NibbleTables& t) {
  __m256i spaces = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), _mm256_set1_epi8(' '));
  __m256i b = _mm256_and_si256(bucketsOf(p + 1, t.low[0], t.high[0]), bucketsOf(p + 2, t.low[1], t.high[1]));
  if constexpr (kBytes == 3) b = _mm256_and_si256(b, bucketsOf(p + 3, t.low[2], t.high[2]));
  __m256i none = _mm256_cmpeq_epi8(b, _mm256_setzero_si256());
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_andnot_si256(none, spaces)));
}

__attribute__((target("avx2"))) inline __m256i nibbleTable(const uint8_t* t) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)));
}

template <int kBytes>
__attribute__((target("avx2"))) size_t gatherBucketsAvx2(const uint8_t* text, size_t from, size_t to,
                                                          const Leads& leads, const uint8_t (&low)[3][16],
                                                          const uint8_t (&high)[3][16], uint32_t* out) {
  NibbleTables t;
  for (int b = 0; b < 3; ++b) {
    t.low[b] = nibbleTable(low[b]);
    t.high[b] = nibbleTable(high[b]);
  }
  size_t count = 0;
  size_t i = from;
  for (; i + 64 <= to; i += 64) {
    uint64_t bits = passingAt<kBytes>(text + i, t) | (uint64_t{passingAt<kBytes>(text + i + 32, t)} << 32);
    if (bits != 0) count = take(bits, i, text, leads, out, count);
  }
  for (; i < to; i += 32) count = take(passingAt<kBytes>(text + i, t) & lowBits(to - i), i, text, leads, out, count);
  return count;
}

// The same 16 positions at a time.
struct NibbleTables16 {
  __m128i low[3];
  __m128i high[3];
};

__attribute__((target("ssse3"))) inline __m128i bucketsOf16(const uint8_t* p, __m128i low, __m128i high) {
  const __m128i nibble = _mm_set1_epi8(0x0F);
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return _mm_and_si128(_mm_shuffle_epi8(low, _mm_and_si128(v, nibble)),
                       _mm_shuffle_epi8(high, _mm_and_si128(_mm_srli_epi16(v, 4), nibble)));
}

template <int kBytes>
__attribute__((target("ssse3"))) inline uint64_t passingAt16(const uint8_t* p, const NibbleTables16& t) {
  __m128i spaces = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8(' '));
  __m128i b = _mm_and_si128(bucketsOf16(p + 1, t.low[0], t.high[0]), bucketsOf16(p + 2, t.low[1], t.high[1]));
  if constexpr (kBytes == 3) b = _mm_and_si128(b, bucketsOf16(p + 3, t.low[2], t.high[2]));
  __m128i none = _mm_cmpeq_epi8(b, _mm_setzero_si128());
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_andnot_si128(none, spaces)));
}

template <int kBytes>
__attribute__((target("ssse3"))) size_t gatherBucketsSsse3(const uint8_t* text, size_t from, size_t to,
                                                            const Leads& leads, const uint8_t (&low)[3][16],
                                                            const uint8_t (&high)[3][16], uint32_t* out) {
  NibbleTables16 t;
  for (int b = 0; b < 3; ++b) {
    t.low[b] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(low[b]));
    t.high[b] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(high[b]));
  }
  size_t count = 0;
  size_t i = from;
  for (; i + 64 <= to; i += 64) {
    uint64_t bits = passingAt16<kBytes>(text + i, t) | (passingAt16<kBytes>(text + i + 16, t) << 16) |
                    (passingAt16<kBytes>(text + i + 32, t) << 32) | (passingAt16<kBytes>(text + i + 48, t) << 48);
    if (bits != 0) count = take(bits, i, text, leads, out, count);
  }
  for (; i < to; i += 16) count = take(passingAt16<kBytes>(text + i, t) & lowBits(to - i), i, text, leads, out, count);
  return count;
}

#endif

}  // namespace

SpacePrefilter::SpacePrefilter(const std::vector<std::string>& texts) : SpacePrefilter(texts, Choice{}) {}

SpacePrefilter::SpacePrefilter(const std::vector<std::string>& texts, Choice choice) : leads_(65536 / 64, 0) {
  for (const std::string& t : texts) {
    uint8_t rest[4] = {' ', ' ', ' ', 0};  // the keyword and its closing space
    std::memcpy(rest, t.data(), std::min<size_t>(t.size(), 3));
    uint32_t i = leadIndex(rest);
    leads_[i >> 6] |= uint64_t{1} << (i & 63);
  }
  bool buckets = makeBuckets(texts);
  width_ = choice.width.value_or(machineVectorWidth());
  double share = bucketShare();
  mode_ = choice.mode.value_or(share > kBucketLimit      ? Mode::kLeadTable
                               : share > kThirdByteFrom ? Mode::kTripleBuckets
                                                        : Mode::kPairBuckets);
#if !defined(LOGSIFT_X86)
  width_ = VectorWidth::kPortable;
#endif
  if (!buckets || width_ < VectorWidth::kSsse3) mode_ = Mode::kLeadTable;
}

// Buckets from the distinct leads, merged greedily, the two whose union
// reaches least beyond them first, until eight are left.
bool SpacePrefilter::makeBuckets(const std::vector<std::string>& texts) {
  std::vector<Reach> items;
  auto add = [&items](Reach r) {
    for (const Reach& o : items)
      if (o == r) return;
    items.push_back(r);
  };
  for (const std::string& t : texts) {
    Reach r;
    // A capital letter reaches the small one too, which folds to it.
    auto set = [&r](int b, uint8_t c) {
      r.low[b] = static_cast<uint16_t>(r.low[b] | (1u << (c & 15)));
      r.high[b] = static_cast<uint16_t>(r.high[b] | (1u << (c >> 4)));
      if (c >= kFirstFolded - kFoldedBy && c <= kLastFolded - kFoldedBy)
        r.high[b] = static_cast<uint16_t>(r.high[b] | (1u << ((c + kFoldedBy) >> 4)));
    };
    // The lead, and any byte after it.
    std::string lead = (t + ' ').substr(0, 3);
    if (size_t space = lead.find(' '); space != std::string::npos) lead.resize(space + 1);
    for (int b = 0; b < 3; ++b) {
      if (static_cast<size_t>(b) < lead.size()) {
        set(b, static_cast<uint8_t>(lead[static_cast<size_t>(b)]));
      } else {
        r.low[b] = r.high[b] = 0xFFFF;
      }
    }
    add(r);
    if (items.size() > kMostBucketItems) return false;
  }
  if (items.empty()) return false;
  while (items.size() > kBucketCount) {
    size_t bestA = 0, bestB = 1;
    double best = -1;
    for (size_t a = 0; a < items.size(); ++a)
      for (size_t b = a + 1; b < items.size(); ++b) {
        double growth = items[a].with(items[b]).size() - items[a].size() - items[b].size();
        if (best < 0 || growth < best) {
          best = growth;
          bestA = a;
          bestB = b;
        }
      }
    items[bestA] = items[bestA].with(items[bestB]);
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(bestB));
  }
  for (size_t k = 0; k < items.size(); ++k)
    for (int b = 0; b < 3; ++b)
      for (int v = 0; v < 16; ++v) {
        if (items[k].low[b] & (1u << v)) low_[b][v] = static_cast<uint8_t>(low_[b][v] | (1u << k));
        if (items[k].high[b] & (1u << v)) high_[b][v] = static_cast<uint8_t>(high_[b][v] | (1u << k));
      }
  return true;
}

bool SpacePrefilter::bucketsPass(uint8_t first, uint8_t second) const {
  return (low_[0][first & 15] & high_[0][first >> 4] & low_[1][second & 15] & high_[1][second >> 4]) != 0;
}

double SpacePrefilter::bucketShare() const {
  size_t passed = 0;
  for (char a : kCommonBytes)
    for (char b : kCommonBytes) passed += bucketsPass(static_cast<uint8_t>(a), static_cast<uint8_t>(b));
  return static_cast<double>(passed) / static_cast<double>(kCommonBytes.size() * kCommonBytes.size());
}

size_t SpacePrefilter::gather(const uint8_t* text, size_t from, size_t to, uint32_t* out) const {
  Leads leads{leads_.data()};
  switch (width_) {
#if defined(LOGSIFT_X86)
    case VectorWidth::kAvx2:
      if (mode_ == Mode::kPairBuckets) return gatherBucketsAvx2<2>(text, from, to, leads, low_, high_, out);
      if (mode_ == Mode::kTripleBuckets) return gatherBucketsAvx2<3>(text, from, to, leads, low_, high_, out);
      return gatherAvx2(text, from, to, leads, out);
    case VectorWidth::kSsse3:
      if (mode_ == Mode::kPairBuckets) return gatherBucketsSsse3<2>(text, from, to, leads, low_, high_, out);
      if (mode_ == Mode::kTripleBuckets) return gatherBucketsSsse3<3>(text, from, to, leads, low_, high_, out);
      return gatherSse2(text, from, to, leads, out);
    case VectorWidth::kSse2:
      return gatherSse2(text, from, to, leads, out);
#endif
    default:
      return gatherPortable(text, from, to, leads, out);
  }
}

}  // namespace logsift
