// One open channel's record: its mode, the name it was opened by, the
// column text output counts, and what it is open on, one of four kinds:
// the keyboard (KYBD:), the screen (SCRN:, CONS:), a record file read
// (a disk file, or a character device the system resolves a disk name
// to) or a record file written (the same, or a printer's spool).
//
// Only the room a record takes from the string pool is counted as the
// rules count it (kChannelRecordRoom); its fields are laid out as C++
// lays them.
#pragma once
#include <cstdint>
#include <string>
#include <variant>

#include "textio/name_resolution.h"
#include "textio/record_reader.h"
#include "textio/record_writer.h"

namespace logsift {

enum ChannelMode : uint8_t { kModeInput = 1, kModeOutput = 2 };

// How an input disk file's bytes are read: as they are stored, or, where
// its first bytes are the magic of a compressed format, decompressed
// (textio/decompressing_source.h). The log is read so; the keyword list,
// whose items are the file's own bytes, as it is stored.
enum class Reading : uint8_t { AsStored, Decompressed };

// KYBD:, a key a byte: a key without a character gives 0, then its key code.
struct KeyboardInput {
  uint8_t last = 0;    // the byte delivered last, or the key code to come
  bool held = false;   // `last` is delivered next: a key code, or a byte put back
  bool ended = false;  // the keys have run out (redirected input ended)
};

// SCRN:, CONS:: the console takes the bytes by its own rules.
struct ScreenOutput {};

using ChannelKind = std::variant<KeyboardInput, ScreenOutput, RecordReader, RecordWriter>;

struct FileChannel {
  ChannelMode mode = kModeInput;
  Device device = Device::Disk;  // the device name it was opened by; Disk for a disk name
  uint8_t width = 255;           // the output line width, read by text output
  uint8_t column = 0;            // the output column; wraps from 255 to 0
  int handle = -1;               // the system's descriptor; -1 for the keyboard and the screen
  std::string path;              // the resolved path, upper case, as compared for "already open"
  std::string hostPath;          // where it lies on this system; a printer's spool file
  FileIdentity identity;         // the file the descriptor is open on, after links
  int poolSlot = -1;             // the record's room at the top of the string pool
  ChannelKind kind;

  RecordReader* reader() { return std::get_if<RecordReader>(&kind); }
  const RecordReader* reader() const { return std::get_if<RecordReader>(&kind); }
  RecordWriter* writer() { return std::get_if<RecordWriter>(&kind); }
  const RecordWriter* writer() const { return std::get_if<RecordWriter>(&kind); }
  // A device name, or a disk name the system resolves to a character device.
  bool onDevice() const;
  // The buffer's size: 512 for a disk file, 1 on a device.
  uint16_t recordBytes() const;
};

inline bool FileChannel::onDevice() const {
  if (const RecordReader* r = reader()) return r->medium() == Medium::CharDevice;
  if (const RecordWriter* w = writer()) return w->medium() == Medium::CharDevice;
  return true;
}

inline uint16_t FileChannel::recordBytes() const { return onDevice() ? 1 : kDiskRecordBytes; }

}  // namespace logsift
