/*
 * Turns an address into a 32-bit offset from its module's load base.
 */
#include <dlfcn.h>

#include "platform/code_address.h"

namespace logsift {

uint32_t codeAddressOf(const void* returnAddress) {
  Dl_info info{};
  // Stays 0 when dladdr finds no module, leaving the address's own low 32 bits.
  uintptr_t base = 0;
  if (dladdr(returnAddress, &info) != 0) base = reinterpret_cast<uintptr_t>(info.dli_fbase);
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(returnAddress) - base);
}

}  // namespace logsift
