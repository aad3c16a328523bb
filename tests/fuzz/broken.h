// How a fuzz target reports what broke: a message naming it, then an abort,
// so that libFuzzer saves the input.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

namespace logsift::fuzz {

[[noreturn]] inline void broken(const std::string& what) {
  std::fprintf(stderr, "\n*** %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace logsift::fuzz
