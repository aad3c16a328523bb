// The source beneath the reader of the log (Reading::Decompressed): its own
// bytes, or, where its first bytes are the magic of a compressed format
// this build reads, the bytes decompressed (platform/decompressor.h), on a
// thread of their own. The record rules then apply to the decompressed
// bytes: the end mark, the reads' grid, the refusals. A decompressed file
// is read in order only, whatever it lies on.
//
// Its first bytes are looked at in the first read, which goes on to the
// magic's length only while the bytes so far may still make one; asked
// before that whether it reads at offsets, a plain file is looked at at
// its start (readAt), so that the answer holds.
//
// A read may wait as the file beneath does; decompressed, only where no
// decoded block is in hand and that file is a stream, whatever it holds
// now (its bytes may decode to nothing yet): decoding a plain file is work,
// never a wait for a writer.
//
// Threads: `read`, `mayWait`, `readsAtOffsets` and `stop` on the thread
// that reads the channel, `readAt` on any; the decompression thread reads
// the file in order, and only until the reader lets go (`stop`).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/decompressor.h"
#include "textio/record_source.h"

namespace logsift {

class DecompressingSource final : public RecordSource {
 public:
  explicit DecompressingSource(std::unique_ptr<RecordSource> file);
  ~DecompressingSource() override;

  IoResult read(uint8_t* dst, size_t count) override;
  bool mayWait() const override;
  bool readsAtOffsets() const override;
  IoResult readAt(uint8_t* dst, size_t count, uint64_t offset) const override;
  void stop() override;

 private:
  enum class State : uint8_t { Unknown, Plain, Compressed };
  // The first read in order: reads until the first bytes tell a magic or
  // can make none, then gives the decompressed bytes or the plain ones.
  IoResult readFirst(uint8_t* dst, size_t count);
  IoResult giveHead(uint8_t* dst, size_t count);

  std::unique_ptr<RecordSource> file_;
  State state_ = State::Unknown;
  bool begun_ = false;            // the first bytes are told
  bool stopped_ = false;
  std::vector<uint8_t> head_;  // the first bytes read in order while untold
  size_t headGiven_ = 0;       // of them, delivered as the plain file's
  std::unique_ptr<ByteSource> decompressed_;
  mutable State peeked_ = State::Unknown;  // by readsAtOffsets, before the first read
};

}  // namespace logsift
