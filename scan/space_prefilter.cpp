#include "scan/space_prefilter.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#if defined(__x86_64__)
#include <immintrin.h>
#define LOGSIFT_X86 1
#endif

namespace logsift {

namespace {

// The bucket test is worth its shuffles while it passes at most this share
// of the common pairs. Measured with the matcher's benchmark: on a log, 128
// keywords of spread pairs of letters (a share of 0.085) search at 3.9
// GB/s with it and 2.5 without; with a keyword for every pair of letters
// (0.26) both take the same time.
constexpr double kBucketLimit = 0.25;
constexpr size_t kMostBucketItems = 128;  // keeps the merging of buckets quick

// The bytes that mostly follow a space in a folded log.
constexpr std::string_view kCommonBytes = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -_.:/=[](),;'\"";

// The lead table's bit for the bytes at p up to the first space, three at
// most: what a keyword's padded rest begins with. p must be readable for
// four bytes.
inline uint32_t leadIndex(const uint8_t* p) {
  uint32_t v;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, 4);
  } else {
    v = p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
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

// One bucket's reach: per byte of the pair, the sets of low and high
// nibbles (bit v set for nibble value v).
struct Reach {
  uint16_t low[2] = {};
  uint16_t high[2] = {};

  double size() const {
    double s = 1;
    for (int b = 0; b < 2; ++b) s *= std::popcount(low[b]) * std::popcount(high[b]);
    return s;
  }
  Reach with(const Reach& o) const {
    Reach r;
    for (int b = 0; b < 2; ++b) {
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

// The bucket bits of the 32 pairs starting at p, nonzero where all four
// nibble lookups share a bucket.
__attribute__((target("avx2"))) inline __m256i bucketsAt(const uint8_t* p, __m256i low0, __m256i high0,
                                                         __m256i low1, __m256i high1) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
  __m256i b1 = _mm256_and_si256(_mm256_shuffle_epi8(low0, _mm256_and_si256(first, nibble)),
                                _mm256_shuffle_epi8(high0, _mm256_and_si256(_mm256_srli_epi16(first, 4), nibble)));
  __m256i b2 = _mm256_and_si256(_mm256_shuffle_epi8(low1, _mm256_and_si256(second, nibble)),
                                _mm256_shuffle_epi8(high1, _mm256_and_si256(_mm256_srli_epi16(second, 4), nibble)));
  return _mm256_and_si256(b1, b2);
}

__attribute__((target("avx2"))) uint32_t passingAt(const uint8_t* p, __m256i low0, __m256i high0, __m256i low1,
                                                   __m256i high1) {
  const __m256i space = _mm256_set1_epi8(' ');
  __m256i spaces = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), space);
  __m256i none = _mm256_cmpeq_epi8(bucketsAt(p + 1, low0, high0, low1, high1), _mm256_setzero_si256());
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_andnot_si256(none, spaces)));
}

__attribute__((target("avx2"))) inline __m256i nibbleTable(const uint8_t* t) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)));
}

__attribute__((target("avx2"))) size_t gatherBucketsAvx2(const uint8_t* text, size_t from, size_t to,
                                                          const Leads& leads, const uint8_t (&low)[2][16],
                                                          const uint8_t (&high)[2][16], uint32_t* out) {
  const __m256i low0 = nibbleTable(low[0]), high0 = nibbleTable(high[0]);
  const __m256i low1 = nibbleTable(low[1]), high1 = nibbleTable(high[1]);
  size_t count = 0;
  size_t i = from;
  for (; i + 64 <= to; i += 64) {
    uint64_t bits = passingAt(text + i, low0, high0, low1, high1) |
                    (uint64_t{passingAt(text + i + 32, low0, high0, low1, high1)} << 32);
    if (bits != 0) count = take(bits, i, text, leads, out, count);
  }
  for (; i < to; i += 32)
    count = take(passingAt(text + i, low0, high0, low1, high1) & lowBits(to - i), i, text, leads, out, count);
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
  if (!choice.automatic) {
    mode_ = choice.mode == Mode::kBuckets && !buckets ? Mode::kLeadTable : choice.mode;
    width_ = choice.width;
  } else {
    width_ = machineVectorWidth();
    if (buckets && width_ == VectorWidth::kAvx2 && bucketShare() <= kBucketLimit) {
      mode_ = Mode::kBuckets;
    } else {
      mode_ = Mode::kLeadTable;
    }
  }
#if !defined(LOGSIFT_X86)
  width_ = VectorWidth::kPortable;
#endif
  if (mode_ == Mode::kBuckets && width_ != VectorWidth::kAvx2) mode_ = Mode::kLeadTable;
}

// Buckets from the distinct pairs, merged greedily, the two whose union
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
    auto set = [&r](int b, uint8_t c) {
      r.low[b] = static_cast<uint16_t>(r.low[b] | (1u << (c & 15)));
      r.high[b] = static_cast<uint16_t>(r.high[b] | (1u << (c >> 4)));
    };
    if (t.empty() || t[0] == ' ') {
      set(0, ' ');
      r.low[1] = r.high[1] = 0xFFFF;
    } else {
      set(0, static_cast<uint8_t>(t[0]));
      set(1, t.size() == 1 ? static_cast<uint8_t>(' ') : static_cast<uint8_t>(t[1]));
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
    for (int b = 0; b < 2; ++b)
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
      if (mode_ == Mode::kBuckets) return gatherBucketsAvx2(text, from, to, leads, low_, high_, out);
      return gatherAvx2(text, from, to, leads, out);
    case VectorWidth::kSse2:
      return gatherSse2(text, from, to, leads, out);
#endif
    default:
      return gatherPortable(text, from, to, leads, out);
  }
}

}  // namespace logsift
