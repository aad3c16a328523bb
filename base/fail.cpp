#include <cstdint>

#include "base/fatal_error.h"
#include "base/statement_line.h"
#include "platform/code_address.h"

namespace logsift {

// The code address is that of the call to `fail` (or to failureAtCaller).
__attribute__((noinline)) FatalError failureAtCaller(int number) {
  return FatalError{static_cast<uint8_t>(number), g_line.current, codeAddressOf(__builtin_return_address(0))};
}

[[noreturn]] __attribute__((noinline)) void fail(int number) {
  throw FatalError{static_cast<uint8_t>(number), currentLine(), codeAddressOf(__builtin_return_address(0))};
}

}  // namespace logsift
