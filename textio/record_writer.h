// The writer of a record file: a byte face (bytes stored in the record
// buffer, written out a record at a time, or at once on a device) and a
// bulk face (the whole records of many bytes in few requests), both over
// one block write, where the rules of writing are handled once: the cut
// of an existing file to nothing before its first bytes; a signal's cut,
// after which the rest is written once the run's requests are taken (or,
// when the end's wait ran out, dropped); a short write, after which the
// rest is written again; a refused write of more than a record, made again
// record by record on the file's 512-byte grid, so that the file keeps
// every record before the one it refuses, whatever came before; and the
// failure the error is: no space, quota or file size (or a device's error)
// a full file, any other a refusal.
//
// Invariants: 0 <= position <= the record's bytes; the file holds the
// bytes written out, in order, after the cut; the first write out is the
// cut.
//
// Threads: whichever thread holds the channel table: the run's, or the
// fast scan's writer thread while it holds the output
// (scan/fast/block_output.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/file_system.h"
#include "textio/channel_failures.h"
#include "textio/channel_waits.h"
#include "textio/record_medium.h"

namespace logsift {

class RecordWriter {
 public:
  // `cutFirst`: an existing file is cut to nothing at the first write out.
  RecordWriter(FileSystem& fs, int fd, Medium medium, bool cutFirst, ChannelWaits& waits);

  Medium medium() const { return medium_; }
  uint16_t recordBytes() const { return recordBytesOf(medium_); }
  bool cutPending() const { return cutPending_; }
  size_t waiting() const { return position_; }

  // Byte face: stores the byte, writing the buffer out first when it is
  // full, and at once on a device. A failure comes back as `flush` gives it.
  ChannelFailure put(uint8_t byte);
  // Writes out what waits in the buffer. After a refusal the buffer keeps
  // what the file did not take; after a full file it is given up.
  ChannelFailure flush();

  // Bulk face: stores the bytes as `put` would, one after another, but
  // writes the records they complete in two requests instead of one each.
  // On a failure, the bytes from the failing record on are not stored and
  // `failedAt` is the index of the byte whose `put` would have met it; the
  // buffer holds what a failing `flush` would leave.
  struct BulkWrite {
    ChannelFailure failure;
    size_t failedAt = 0;  // with a failure
  };
  BulkWrite putBulk(std::span<const uint8_t> bytes);

 private:
  // What one write out came to: `at` is where in its bytes it stopped.
  struct Written {
    ChannelFailure failure;
    size_t at = 0;
  };
  // The one block write: `length` bytes from `data` (the buffer, or the
  // caller's whole records) out to the file.
  Written writeOut(const uint8_t* data, size_t length);
  // Leaves in the buffer the bytes from `at` of the record that holds it:
  // what a failing or cut write of `data` did not write.
  void keepUnwritten(const uint8_t* data, size_t length, size_t at);

  FileSystem& fs_;
  int fd_;
  Medium medium_;
  bool cutPending_;
  ChannelWaits& waits_;
  std::vector<uint8_t> buffer_;
  uint16_t position_ = 0;
  uint64_t written_ = 0;  // bytes the file took since the cut: where the grid stands
};

}  // namespace logsift
