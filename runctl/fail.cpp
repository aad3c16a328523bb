#include <dlfcn.h>

#include <cstdint>

#include "runctl/fatal_error.h"
#include "runctl/statement_line.h"

namespace logsift {

LineState g_line;

namespace {

// The code address is the return address of the call to `fail`, taken
// relative to the start of the loaded program image, so it is the same
// for the same failing site in every run of the same binary (addr2line
// turns it back into a source line).
uint32_t callerAddress(void* returnAddress) {
  Dl_info info{};
  uintptr_t base = 0;
  if (dladdr(returnAddress, &info) != 0) base = reinterpret_cast<uintptr_t>(info.dli_fbase);
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(returnAddress) - base);
}

}  // namespace

__attribute__((noinline)) FatalError failureAtCaller(int number) {
  return FatalError{static_cast<uint8_t>(number), g_line.current, callerAddress(__builtin_return_address(0))};
}

[[noreturn]] __attribute__((noinline)) void fail(int number) {
  throw FatalError{static_cast<uint8_t>(number), currentLine(),
                   callerAddress(__builtin_return_address(0))};
}

}  // namespace logsift
