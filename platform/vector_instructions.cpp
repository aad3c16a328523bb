/*
 * Picks the widest vector level the processor reports by testing from the widest down.
 */
#include "platform/vector_instructions.h"

namespace logsift {

VectorWidth machineVectorWidth() {
#if defined(__x86_64__)
  // Detected on the first call; later calls reuse the result.
  static const VectorWidth width = __builtin_cpu_supports("avx2")    ? VectorWidth::kAvx2
                                   : __builtin_cpu_supports("ssse3") ? VectorWidth::kSsse3
                                                                     : VectorWidth::kSse2;
  return width;
#else
  return VectorWidth::kPortable;
#endif
}

}  // namespace logsift
