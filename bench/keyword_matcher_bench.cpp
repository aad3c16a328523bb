// The search of one search thread, on one core: folding and keyword
// matching over the realistic log and keyword lists that compare.py times
// the program on (made by logsift_loggen, about one hit per MiB), with 1,
// 10 and 999 keywords, piece by piece as the fast scan hands them out.
//
//   build/bench/bench/logsift_bench --benchmark_filter=Matcher
//
// MatcherFind, MatcherFold and MatcherFoldAndFind time the search as the
// program runs it; MatcherMode and MatcherWidth each way of searching, by
// which the matcher chooses its prefilter.
//
// Instruction counts, which the machine's load does not change: the
// `Once` variants run one pass over the log, e.g.
//   valgrind --tool=callgrind --toggle-collect='*KeywordMatcher::find*'
//       build/bench/bench/logsift_bench --benchmark_filter=MatcherFind/Once/10
// and the instructions counted, over the log's MiB (the `MiB` counter),
// are the matcher's per MiB.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "scan/fast/keyword_matcher.h"

namespace logsift {
namespace {

constexpr size_t kPiece = 256 << 10;  // the fast scan's piece of work
constexpr size_t kBefore = 128;
constexpr size_t kAfter = 256;
constexpr int kLogMiB = 32;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Sample {
  std::vector<uint8_t> text;  // kBefore bytes, the log, kAfter spaces
  size_t length = 0;
  std::vector<std::string> keywords;  // 999, in list order
};

const Sample& sample() {
  static const Sample s = [] {
    const std::string dir = LOGSIFT_BENCH_DATA;
    const std::string stamp = dir + "/made-" + std::to_string(kLogMiB);
    if (readFile(stamp).empty()) {
      std::string command = std::string(LOGSIFT_LOGGEN) + " " + dir + " " + std::to_string(kLogMiB) + " 1";
      if (std::system(command.c_str()) != 0) std::abort();
      std::ofstream(stamp) << "made\n";
    }
    Sample r;
    std::string log = readFile(dir + "/log.dat");
    r.length = log.size();
    r.text.assign(kBefore, ' ');
    r.text.insert(r.text.end(), log.begin(), log.end());
    r.text.insert(r.text.end(), kAfter, ' ');
    std::istringstream words(readFile(dir + "/k999/words"));
    for (std::string w; std::getline(words, w);) r.keywords.push_back(w);
    return r;
  }();
  return s;
}

std::vector<std::string> firstKeywords(int count) {
  const auto& all = sample().keywords;
  return {all.begin(), all.begin() + count};
}

// Every piece of the log searched, as the fast scan's search threads do.
size_t findAll(const KeywordMatcher& matcher, const uint8_t* text, size_t length, std::vector<Hit>& hits,
               std::vector<uint32_t>& spaces) {
  size_t found = 0;
  for (size_t lo = kBefore; lo < kBefore + length; lo += kPiece) {
    size_t hi = std::min(lo + kPiece, kBefore + length);
    hits.clear();
    matcher.find(text, lo, hi, SIZE_MAX, SIZE_MAX, hits, spaces);
    found += hits.size();
  }
  return found;
}

void report(benchmark::State& state, size_t hits) {
  const Sample& s = sample();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.length));
  state.counters["MiB"] = static_cast<double>(state.iterations()) * static_cast<double>(s.length) / (1 << 20);
  state.counters["hits"] = static_cast<double>(hits);
}

// Searches the folded log with the keywords until the state says done.
const KeywordMatcher& searchAll(benchmark::State& state, const std::vector<std::string>& keywords,
                                SpacePrefilter::Choice choice = {}) {
  static std::vector<uint8_t> text;
  static std::unique_ptr<KeywordMatcher> matcher;
  const Sample& s = sample();
  text = s.text;
  foldLetters(text.data(), text.size());
  matcher = std::make_unique<KeywordMatcher>(keywords, choice);
  std::vector<Hit> hits;
  std::vector<uint32_t> spaces;
  size_t found = 0;
  for (auto _ : state) {
    found = findAll(*matcher, text.data(), s.length, hits, spaces);
    benchmark::DoNotOptimize(found);
  }
  report(state, found);
  state.counters["mode"] = static_cast<double>(matcher->prefilter().mode());
  return *matcher;
}

void MatcherFind(benchmark::State& state) { searchAll(state, firstKeywords(static_cast<int>(state.range(0)))); }

void MatcherFold(benchmark::State& state) {
  const Sample& s = sample();
  std::vector<uint8_t> text = s.text;
  for (auto _ : state) {
    // Folding is idempotent, so every pass does the same work.
    for (size_t at = kBefore; at < kBefore + s.length; at += kPiece)
      foldLetters(text.data() + at, std::min(kPiece, kBefore + s.length - at));
    benchmark::ClobberMemory();
  }
  report(state, 0);
}

// A search thread's work on a piece: fold it, then search it.
void MatcherFoldAndFind(benchmark::State& state) {
  const Sample& s = sample();
  std::vector<uint8_t> text = s.text;
  KeywordMatcher matcher(firstKeywords(static_cast<int>(state.range(0))));
  std::vector<Hit> hits;
  std::vector<uint32_t> spaces;
  size_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (size_t lo = kBefore; lo < kBefore + s.length; lo += kPiece) {
      size_t hi = std::min(lo + kPiece, kBefore + s.length);
      foldLetters(text.data() + lo, std::min(hi + kAfter, text.size()) - lo);
      hits.clear();
      matcher.find(text.data(), lo, hi, SIZE_MAX, SIZE_MAX, hits, spaces);
      found += hits.size();
    }
    benchmark::DoNotOptimize(found);
  }
  report(state, found);
}

// Each prefilter mode (range(1): the lead table, the buckets of two and of
// three bytes, the automatic choice) on each keyword set, to choose the
// modes by: the first 1, 10 and 999 keywords of the generated list, 676
// keywords that begin with every pair of letters (range(0) 0) and a given
// number of them, spread (range(0) negative).
void MatcherMode(benchmark::State& state) {
  std::vector<std::string> keywords;
  if (state.range(0) <= 0) {
    for (char a = 'A'; a <= 'Z'; ++a)
      for (char b = 'A'; b <= 'Z'; ++b) keywords.push_back(std::string{a, b, 'Q', 'Z'});
    if (state.range(0) < 0) {
      std::vector<std::string> spread;
      for (size_t i = 0; spread.size() < static_cast<size_t>(-state.range(0)); i += 97)
        spread.push_back(keywords[i % keywords.size()]);
      keywords = spread;
    }
  } else {
    keywords = firstKeywords(static_cast<int>(state.range(0)));
  }
  SpacePrefilter::Choice choice;
  if (state.range(1) < 3) choice.mode = static_cast<SpacePrefilter::Mode>(state.range(1));
  const KeywordMatcher& matcher = searchAll(state, keywords, choice);
  // The share of the log's spaces that the prefilter lets through.
  const Sample& s = sample();
  std::vector<uint8_t> text = s.text;
  foldLetters(text.data(), text.size());
  size_t spacesInLog = static_cast<size_t>(std::count(text.begin(), text.end(), ' '));
  std::vector<uint32_t> passing(text.size());
  size_t passed = matcher.prefilter().gather(text.data(), kBefore, kBefore + s.length, passing.data());
  state.counters["passed"] = static_cast<double>(passed) / static_cast<double>(spacesInLog);
  state.counters["bucketShare"] = matcher.prefilter().bucketShare();
}

BENCHMARK(MatcherMode)
    ->ArgsProduct({{0, -8, -16, -32, -64, -96, -128, 1, 10, 999}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond);

// The search at each vector width (range(1): plain C++, SSE2, SSSE3,
// AVX2), in the mode chosen for it.
void MatcherWidth(benchmark::State& state) {
  searchAll(state, firstKeywords(static_cast<int>(state.range(0))),
            SpacePrefilter::Choice{std::nullopt, static_cast<VectorWidth>(state.range(1))});
}

BENCHMARK(MatcherWidth)->ArgsProduct({{1, 10, 999}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond);

BENCHMARK(MatcherFind)->Arg(1)->Arg(10)->Arg(999)->Unit(benchmark::kMillisecond);
BENCHMARK(MatcherFold)->Unit(benchmark::kMillisecond);
BENCHMARK(MatcherFoldAndFind)->Arg(1)->Arg(10)->Arg(999)->Unit(benchmark::kMillisecond);

BENCHMARK(MatcherFind)->Name("MatcherFind/Once")->Arg(1)->Arg(10)->Arg(999)->Iterations(1);
BENCHMARK(MatcherFold)->Name("MatcherFold/Once")->Iterations(1);

}  // namespace
}  // namespace logsift
