#include "textio/redirected_bytes.h"

#include <bit>
#include <cstring>

#include "platform/vector_instructions.h"

namespace logsift {

size_t plainRunLength(const uint8_t* bytes, size_t count) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i below = _mm_set1_epi8(static_cast<char>(kFirstPlainRunByte - 1));
  for (; i + 16 <= count; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    unsigned ending = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, below), v)));
    if (ending != 0) return i + static_cast<size_t>(std::countr_zero(ending));
  }
#endif
  // Eight bytes at a time: a byte below kFirstPlainRunByte sets its top bit
  // in (v - ones * first) & ~v.
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  for (; i + 8 <= count; i += 8) {
    uint64_t v;
    std::memcpy(&v, bytes + i, 8);
    if (((v - kOnes * kFirstPlainRunByte) & ~v & (kOnes * 0x80)) != 0) break;
  }
  while (i < count && bytes[i] >= kFirstPlainRunByte) ++i;
  return i;
}

}  // namespace logsift
