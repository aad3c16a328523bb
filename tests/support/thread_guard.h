// Which tests run under ThreadSanitizer follows from the names of their
// files (tests/CMakeLists.txt). The unit tests' executable holds the
// files whose tests keep to one thread; there, a test that starts a
// thread or runs the real binary (which always has threads of its own)
// fails, telling how to name its file, so that no threaded test escapes
// ThreadSanitizer by the name it was given.
#pragma once

namespace logsift::testing {

// Called wherever a test sets code going on several threads: a thread of
// this process created, the real binary started. Does nothing unless
// refuseThreadedWork was called; then fails the current test, once.
void noteThreadedWork(const char* what);

// For the unit tests' executable, before its tests run.
void refuseThreadedWork();

}  // namespace logsift::testing
