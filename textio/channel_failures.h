// The numbered failures of a channel's reads, writes and closes. Each is
// raised at one place, so that a failure names the same code address
// whichever face of the reader or the writer met it.
#pragma once

#include "base/messages.h"

namespace logsift {

// A failure of a read or a write that a face hands back for its caller to
// raise where the byte level would meet it; none when `met()` is false.
struct ChannelFailure {
  int error = 0;      // the errno of a call the system refused
  bool full = false;  // a write the file took short: a full disk, or a device's error
  bool met() const { return error != 0 || full; }
};

// A refused read, write or close: 70 for a sharing or lock violation, 57
// for a device's error on a device, else 75.
Failure refusalFailure(bool onDevice, int error);
[[noreturn]] void failRefused(bool onDevice, int error);

// A file that takes no more bytes: 61 on a file, 57 on a device.
[[noreturn]] void failFull(bool onDevice);

}  // namespace logsift
