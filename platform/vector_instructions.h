// The processor's vector instructions, for the byte loops of the layers
// above: which of them this machine runs, chosen once from what the
// processor reports so that one build runs everywhere, and their
// intrinsics, whose compiler header is named here alone.
#pragma once
#include <cstdint>

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif
#if defined(__x86_64__)
#define LOGSIFT_X86 1
#endif

namespace logsift {

enum class VectorWidth : uint8_t {
  kPortable,  // plain C++: any processor
  kSse2,      // 16 bytes at a time: every x86-64 processor
  kSsse3,     // the same, with byte shuffles
  kAvx2,      // 32 bytes at a time
};

// The widest this machine runs.
VectorWidth machineVectorWidth();

}  // namespace logsift
