// Where a call stands in the program: the code address a failure report
// names.
#pragma once
#include <cstdint>

namespace logsift {

// `returnAddress` taken relative to the start of the loaded program image,
// so that it is the same for the same site in every run of the same binary
// (addr2line turns it back into a source line).
uint32_t codeAddressOf(const void* returnAddress);

}  // namespace logsift
