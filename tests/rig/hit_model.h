// The keyword hit rule, plainly: at every position, every keyword, in slot
// order; and every way of searching that this machine can run, for holding
// the keyword matcher to the rule. Header-only, for the unit tests and the
// fuzz target alike.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scan/fast/keyword_matcher.h"

namespace logsift::testing {

// What the matcher promises to find in text[lo, hi), `skip` passed over.
inline std::vector<Hit> modelHits(const std::vector<std::string>& keywords, const std::vector<uint8_t>& text,
                                  size_t lo, size_t hi, size_t skip) {
  std::vector<Hit> hits;
  for (size_t p = lo; p < hi; ++p) {
    if (p == skip || text[p] != ' ') continue;
    for (size_t j = 0; j < keywords.size(); ++j) {
      const std::string& k = keywords[j];
      if (k.size() > 99 || p + k.size() + 1 >= text.size()) continue;
      if (std::equal(k.begin(), k.end(), text.begin() + static_cast<std::ptrdiff_t>(p) + 1,
                     [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }) &&
          text[p + k.size() + 1] == ' ')
        hits.push_back(Hit{static_cast<uint32_t>(p), static_cast<uint16_t>(j + 1)});
    }
  }
  return hits;
}

inline std::string describe(const std::vector<Hit>& hits) {
  std::string s;
  for (const Hit& h : hits) s += std::to_string(h.position) + ":" + std::to_string(h.slot) + " ";
  return s;
}

// The automatic choice, then every mode at every width the machine runs.
inline std::vector<SpacePrefilter::Choice> everySearch() {
  std::vector<VectorWidth> widths = {VectorWidth::kPortable};
#if defined(__x86_64__)
  for (VectorWidth w : {VectorWidth::kSse2, VectorWidth::kSsse3, VectorWidth::kAvx2})
    if (machineVectorWidth() >= w) widths.push_back(w);
#endif
  using Mode = SpacePrefilter::Mode;
  std::vector<SpacePrefilter::Choice> choices = {SpacePrefilter::Choice{}};
  for (VectorWidth w : widths)
    for (Mode m : {Mode::kLeadTable, Mode::kPairBuckets, Mode::kTripleBuckets})
      choices.push_back(SpacePrefilter::Choice{m, w});
  return choices;
}

inline std::string nameOf(const SpacePrefilter& f) {
  const char* modes[] = {"lead table", "pair buckets", "triple buckets"};
  const char* widths[] = {"portable", "sse2", "ssse3", "avx2"};
  return std::string(modes[static_cast<int>(f.mode())]) + " " + widths[static_cast<int>(f.width())];
}

}  // namespace logsift::testing
