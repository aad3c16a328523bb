// The vector instructions the byte loops of the scan may use, chosen once
// from what the processor reports, so that one build runs everywhere.
#pragma once
#include <cstdint>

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
