#include <cstdint>

#include "base/fatal_error.h"
#include "base/statement_line.h"
#include "platform/code_address.h"

namespace logsift {

// The code address is that of the call to `fail` (or to failureAtCaller).
__attribute__((noinline)) FatalError failureAtCaller(Failure failure) {
  return FatalError{failure, g_run.current, codeAddressOf(__builtin_return_address(0))};
}

[[noreturn]] __attribute__((noinline)) void fail(Failure failure) {
  throw FatalError{failure, currentLine(), codeAddressOf(__builtin_return_address(0))};
}

}  // namespace logsift
