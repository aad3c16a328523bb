// What a record file lies on, and the two constants of the disk's record
// rules, named once for the reader, the writer, the channel table and the
// fast scan's pieces.
#pragma once
#include <cstdint>

namespace logsift {

// A disk file is read and written in records of this many bytes, through
// a buffer of one record; its data end at the first end mark.
inline constexpr uint16_t kDiskRecordBytes = 512;
inline constexpr uint8_t kEndOfDataMark = 0x1A;

// A disk file: 512-byte records, its data ending at the first end mark, an
// output cut to nothing at its first write. A character device (a
// terminal, /dev/null, a printer's spool): a byte at a time, the end mark
// being data, nothing cut, its failures a device's.
enum class Medium : uint8_t { DiskFile, CharDevice };

constexpr uint16_t recordBytesOf(Medium medium) { return medium == Medium::DiskFile ? kDiskRecordBytes : 1; }

}  // namespace logsift
