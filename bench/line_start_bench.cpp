// The statement-line start on the hot path, with the keyboard watch
// running on a pseudo-terminal as it does at a real one. Two loops, each
// with and without the line starts of the scan:
//  - ScanLoop: the window as a ring of bytes, the keywords compared in
//    place: far leaner than any scan of the program, so the line starts'
//    own cost shows (a store, a load and a branch each);
//  - PoolScanLoop: the window test, slide, read and fold done with the
//    program's string operations on the string pool, as the scan does.
//
//   cmake --workflow --preset bench  (or build the bench preset)
//   build/bench/bench/logsift_bench --benchmark_filter=ScanLoop
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/statement_line.h"
#include "platform/letter_fold.h"
#include "platform/terminal_keyboard.h"
#include "textio/string_pool.h"
#include "textio/text_string.h"

namespace logsift {
namespace {

constexpr size_t kWindow = 200;
constexpr size_t kMatch = 99;  // the match position, counted from 0

std::string sampleLog() {
  std::string log;
  for (int i = 0; log.size() < (1 << 20); ++i)
    log += i % 3 == 0 ? "2026-01-02 12:00:00 host app: ERR something went wrong here\r\n"
                      : "2026-01-02 12:00:01 host app: plain line of nothing at all\r\n";
  return log;
}

const std::vector<std::string>& paddedKeywords() {
  static const std::vector<std::string> keywords = {" ERR ", " WARN ", " FATAL ", " TIMEOUT ", " DENIED "};
  return keywords;
}

// The watch in place: a terminal in raw mode and its reader thread.
struct WatchInPlace {
  WatchInPlace() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0)
      slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    if (slave >= 0)
      keyboard = std::make_unique<TerminalKeyboard>(
          slave, RequestFlags{&g_run.pending, kRequestBreak, kRequestPause, kRequestEcho});
  }
  ~WatchInPlace() {
    keyboard.reset();
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  int master = -1;
  int slave = -1;
  std::unique_ptr<TerminalKeyboard> keyboard;
};

template <bool kLineStarts>
void scanLoop(benchmark::State& state) {
  WatchInPlace watch;
  if (!watch.keyboard) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  const std::string log = sampleLog();
  const auto& keywords = paddedKeywords();
  std::array<char, kWindow> window{};
  long hits = 0;
  auto line = [](uint16_t number) {
    if constexpr (kLineStarts) beginLine(number);
  };
  for (auto _ : state) {
    std::memcpy(window.data(), log.data(), kWindow);
    size_t head = 0;  // the window is a ring: position p is window[(head + p) % kWindow]
    for (size_t next = kWindow; next < log.size(); ++next) {
      line(205);
      line(2010);
      for (const std::string& k : keywords) {
        line(2020);
        line(2030);
        bool equal = true;
        for (size_t i = 0; i < k.size() && equal; ++i) equal = window[(head + kMatch + i) % kWindow] == k[i];
        hits += equal;
        line(2040);
      }
      line(2050);
      line(220);
      line(240);
      char c = log[next];
      line(250);
      c = foldLetter(c);
      line(260);
      window[head] = c;
      head = (head + 1) % kWindow;
      line(270);
    }
    benchmark::DoNotOptimize(hits);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(log.size()));
  state.counters["lineStartsPerByte"] = kLineStarts ? 9 + 3 * static_cast<double>(keywords.size()) : 0;
}

template <bool kLineStarts>
void poolScanLoop(benchmark::State& state) {
  WatchInPlace watch;
  if (!watch.keyboard) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  const std::string log = sampleLog().substr(0, 1 << 16);
  StringPool pool;
  StrVar window = newVariable(pool);
  StrVar current = newVariable(pool);
  StrVar padded = newVariable(pool);
  std::vector<StrVar> keywords;
  for (const std::string& k : paddedKeywords()) {
    keywords.push_back(newVariable(pool));
    std::string bare = k.substr(1, k.size() - 2);
    assign(pool, keywords.back(), makeTemp(pool, {reinterpret_cast<const uint8_t*>(bare.data()), bare.size()}));
  }
  auto bytes = [](std::string_view text) {
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  };
  auto line = [](uint16_t number) {
    if constexpr (kLineStarts) beginLine(number);
  };
  long hits = 0;
  for (auto _ : state) {
    assign(pool, window, makeTemp(pool, bytes(std::string_view(log).substr(0, kWindow))));
    for (size_t next = kWindow; next < log.size(); ++next) {
      line(205);
      line(2010);
      for (StrVar& k : keywords) {
        line(2020);
        Str spaced = concat(pool, Str::constant(" "), k.value());
        assign(pool, padded, concat(pool, spaced, Str::constant(" ")));
        int l = length(pool, padded.value());
        line(2030);
        hits += equals(pool, mid(pool, window.value(), static_cast<int>(kMatch) + 1, l), padded.value());
        line(2040);
      }
      line(2050);
      line(220);
      assign(pool, window, right(pool, window.value(), static_cast<int>(kWindow) - 1));
      line(240);
      assign(pool, current, makeTemp(pool, bytes(std::string_view(log).substr(next, 1))));
      line(250);
      int code = firstCode(pool, current.value());
      int folded = foldLetter(static_cast<uint8_t>(code));
      if (folded != code) assign(pool, current, fromCode(pool, folded));
      line(260);
      assign(pool, window, concat(pool, window.value(), current.value()));
      line(270);
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(log.size()));
}

void ScanLoopWithoutLineStarts(benchmark::State& state) { scanLoop<false>(state); }
void ScanLoopWithLineStarts(benchmark::State& state) { scanLoop<true>(state); }

BENCHMARK(ScanLoopWithoutLineStarts)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(ScanLoopWithLineStarts)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void PoolScanLoopWithoutLineStarts(benchmark::State& state) { poolScanLoop<false>(state); }
void PoolScanLoopWithLineStarts(benchmark::State& state) { poolScanLoop<true>(state); }

BENCHMARK(PoolScanLoopWithoutLineStarts)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(PoolScanLoopWithLineStarts)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace logsift
