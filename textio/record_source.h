// Where a record reader's bytes come from, beneath the record rules: the
// reader (textio/record_reader.h) keeps the end mark, the 512-byte grid
// and the retry after a refused read, whatever the source. A stream gives
// its bytes in order only (a pipe, a FIFO, a terminal, a character
// device); a plain file can besides be read at any offset, by several
// threads at once. Another source (a decompressed log, a stream with
// look-ahead) stands beneath the reader the same way.
//
// Whether the next read may wait (`mayWait`) is the source's to tell: a
// descriptor asks the system whether bytes are there; a source with a
// stage of its own (a decompressed block in hand) answers from it and from
// what lies beneath it. Before a read that may wait, the scan writes out
// what it has found, so that a live log's hits show as they come.
//
// Threads: `read` and `mayWait` on the thread that reads the channel;
// `readAt` on any thread, concurrently.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/file_system.h"

namespace logsift {

class RecordSource {
 public:
  virtual ~RecordSource() = default;

  // Up to `count` bytes, the next in order: a count of 0 is the end of the
  // source; errors as the file system's, a signal's cut as EINTR.
  virtual IoResult read(uint8_t* dst, size_t count) = 0;
  // Whether `read` may now wait for bytes that have not come yet; false
  // only where it returns at once (bytes, the end or a refusal are there).
  // A source that cannot tell says it may.
  virtual bool mayWait() const { return true; }

  // Whether `readAt` serves.
  virtual bool readsAtOffsets() const { return false; }
  // Up to `count` bytes from `offset`, without moving the order's position.
  virtual IoResult readAt(uint8_t* dst, size_t count, uint64_t offset) const;

  // Lets go of the descriptor before it is closed: a source that reads it
  // on a thread of its own stops that thread. Nothing is read after.
  virtual void stop() {}
};

// A descriptor read in order.
class StreamSource : public RecordSource {
 public:
  StreamSource(FileSystem& fs, int fd) : fs_(fs), fd_(fd) {}
  IoResult read(uint8_t* dst, size_t count) override;
  bool mayWait() const override;

 protected:
  FileSystem& fs_;
  int fd_;
};

// A descriptor of a regular file: in order, and at offsets.
class PlainFileSource final : public StreamSource {
 public:
  using StreamSource::StreamSource;
  bool readsAtOffsets() const override { return true; }
  // A plain file's bytes are all there: a read waits for the disk at most.
  bool mayWait() const override { return false; }
  IoResult readAt(uint8_t* dst, size_t count, uint64_t offset) const override;
};

}  // namespace logsift
