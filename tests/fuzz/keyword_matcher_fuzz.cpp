// Any keyword set and any text: every way of searching that this machine
// runs (each prefilter mode at each vector width, and the one chosen by
// itself) finds exactly the hits of the plain rule, also when searched in
// turns of a few hits, and, reading the letters folded, those of the
// folded text; and reads nothing past the 101 bytes after the searched
// stretch, which AddressSanitizer would see.
//
// Input: the first byte is the length of the keyword part, whose lines
// (ended by LF) are the keywords; the second byte is where the search
// starts; the rest is the text, which the search covers up to 101 bytes
// before its end. A keyword part that begins with "*" stands for its
// lines repeated, with a number each, up to 300 keywords, so that large
// keyword sets are met too.
#include <cstdint>
#include <string>
#include <vector>

#include "broken.h"
#include "platform/letter_fold.h"
#include "rig/hit_model.h"

using namespace logsift;
using logsift::fuzz::broken;

namespace {

std::vector<std::string> keywordsOf(std::string part) {
  bool many = !part.empty() && part[0] == '*';
  if (many) part.erase(0, 1);
  std::vector<std::string> lines;
  for (size_t at = 0; at <= part.size();) {
    size_t end = part.find('\n', at);
    if (end == std::string::npos) end = part.size();
    lines.push_back(part.substr(at, end - at));
    at = end + 1;
  }
  if (!many) return lines;
  std::vector<std::string> keywords;
  for (size_t i = 0; keywords.size() < 300; ++i)
    keywords.push_back(lines[i % lines.size()] + std::to_string(i / lines.size()));
  return keywords;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 2) return 0;
  size_t part = std::min<size_t>(bytes[0], size - 2);
  std::vector<std::string> keywords = keywordsOf(std::string(reinterpret_cast<const char*>(bytes + 2), part));
  std::vector<uint8_t> text(bytes + 2 + part, bytes + size);
  if (text.size() <= 101) return 0;
  size_t hi = text.size() - 101;
  size_t lo = std::min<size_t>(bytes[1], hi);
  std::string want = testing::describe(testing::modelHits(keywords, text, lo, hi, SIZE_MAX));
  std::vector<uint8_t> folded = text;
  for (uint8_t& c : folded) c = foldLetter(c);
  std::string wantFolded = testing::describe(testing::modelHits(keywords, folded, lo, hi, SIZE_MAX));
  for (const SpacePrefilter::Choice& c : testing::everySearch()) {
    KeywordMatcher matcher(keywords, c);
    std::vector<Hit> hits, turn;
    std::vector<uint32_t> spaces;
    if (matcher.find(text.data(), lo, hi, SIZE_MAX, SIZE_MAX, hits, spaces) != hi) broken("the search stopped early");
    if (testing::describe(hits) != want) broken(testing::nameOf(matcher.prefilter()) + " found other hits");
    hits.clear();
    matcher.find(text.data(), lo, hi, SIZE_MAX, SIZE_MAX, hits, spaces, TextCase::kToFold);
    if (testing::describe(hits) != wantFolded)
      broken(testing::nameOf(matcher.prefilter()) + " reading the letters folded found other hits than in the folded text");
    hits.clear();
    for (size_t at = lo; at < hi;) {
      turn.clear();
      size_t next = matcher.find(text.data(), at, hi, SIZE_MAX, 3, turn, spaces);
      if (next <= at) broken("a turn made no headway");
      hits.insert(hits.end(), turn.begin(), turn.end());
      at = next;
    }
    if (testing::describe(hits) != want) broken(testing::nameOf(matcher.prefilter()) + " in turns found other hits");
  }
  return 0;
}
