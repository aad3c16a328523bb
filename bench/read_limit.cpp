// The read limit of a log: the least any scan of it must do. As many
// threads as logsift would search with read the log with pread in 1 MiB
// pieces, each taking the next piece as it is done, and count its space
// bytes; prints the count, so that the counting cannot be left out.
//
//   logsift_readlimit FILE [THREADS]
//
// THREADS defaults to one per CPU this process may run on (taskset
// narrows them), at most 8, as logsift's search threads.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace {

constexpr size_t kPiece = size_t{1} << 20;
constexpr int kMostThreads = 8;

// 16 bytes at a time, as fast as the bytes come from the cache.
uint64_t spacesIn(const uint8_t* p, size_t n) {
  uint64_t count = 0;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(' ');
  while (i + 16 <= n) {
    // Byte lanes count up to 255 before they are summed.
    __m128i lanes = _mm_setzero_si128();
    for (int k = 0; k < 255 && i + 16 <= n; ++k, i += 16)
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), space));
    __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    count += static_cast<uint64_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  for (; i < n; ++i) count += p[i] == ' ';
  return count;
}

int usableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s FILE [THREADS]\n", argv[0]);
    return 2;
  }
  int fd = ::open(argv[1], O_RDONLY);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  int threads = argc == 3 ? std::atoi(argv[2]) : std::min(usableCpus(), kMostThreads);
  std::atomic<uint64_t> next{0};
  std::atomic<uint64_t> spaces{0};
  auto work = [&] {
    // On a page boundary: the kernel copies into a buffer that is not even
    // 64-byte aligned at a third of the speed.
    std::unique_ptr<uint8_t[]> buffer(new (std::align_val_t{4096}) uint8_t[kPiece]);
    uint64_t mine = 0;
    for (;;) {
      uint64_t offset = next.fetch_add(1) * kPiece;
      ssize_t got = ::pread(fd, buffer.get(), kPiece, static_cast<off_t>(offset));
      if (got <= 0) break;
      mine += spacesIn(buffer.get(), static_cast<size_t>(got));
    }
    spaces += mine;
  };
  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  std::printf("%llu\n", static_cast<unsigned long long>(spaces.load()));
  return 0;
}
