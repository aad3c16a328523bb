// The message catalogue: failure numbers by name, and each number's text.
#pragma once
#include <cstdint>
#include <string_view>

namespace logsift {

// The failures the program raises or names, by the number their message
// shows. Every failure is raised by name; only the catalogue maps a name
// to its number and text.
enum Failure : uint8_t {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kSubscriptOutOfRange = 9,
  kOutOfStringSpace = 14,
  kStringFormulaTooComplex = 16,
  kDeviceTimeout = 24,
  kDeviceFault = 25,
  kOutOfPaper = 27,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kBadFileMode = 54,
  kFileAlreadyOpen = 55,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kInputPastEndOfFile = 62,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

// "Unprintable error" for 255 and for every number without an entry.
std::string_view messageText(int number);

inline constexpr std::string_view kModuleName = "LOGSIFT ";  // always 8 characters

}  // namespace logsift
