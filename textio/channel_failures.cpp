/*
 * Turns the errno of a refused call, or a write taken short, into the numbered failure to raise;
 * whether the channel is a device decides between some numbers.
 */
#include "textio/channel_failures.h"

#include "base/fatal_error.h"
#include "platform/file_system.h"

namespace logsift {

Failure refusalFailure(bool onDevice, int error) {
  switch (classifyError(error)) {
    case IoFailure::SharingViolation: return kPermissionDenied;
    case IoFailure::DeviceError: return onDevice ? kDeviceIoError : kPathFileAccessError;
    default: return kPathFileAccessError;
  }
}

void failRefused(bool onDevice, int error) { fail(refusalFailure(onDevice, error)); }

void failFull(bool onDevice) { fail(onDevice ? kDeviceIoError : kDiskFull); }

}  // namespace logsift
