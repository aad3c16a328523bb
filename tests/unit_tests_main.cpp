// The unit tests' executable: GoogleTest's main, and every thread this
// process creates noted with the thread guard (support/thread_guard.h),
// which fails a unit test that creates one. pthread_create is taken over
// here: the program's threads, std::thread and the sanitizers' own
// interceptor all come through it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include "support/thread_guard.h"

using CreateThread = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// The sanitizer's interceptor, where its runtime is linked into the
// executable (clang) and so is not the next pthread_create after this one.
extern "C" int __interceptor_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)
    __attribute__((weak));

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*),
                              void* argument) {
  static const CreateThread next = __interceptor_pthread_create != nullptr
                                       ? &__interceptor_pthread_create
                                       : reinterpret_cast<CreateThread>(::dlsym(RTLD_NEXT, "pthread_create"));
  logsift::testing::noteThreadedWork("starts a thread");
  return next(thread, attributes, body, argument);
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  logsift::testing::refuseThreadedWork();
  return RUN_ALL_TESTS();
}
