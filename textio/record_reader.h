// The reader of a record file: a byte face (the byte reader, its put-back
// and the end test), a bulk face (many bytes at once for the scan) and an
// at-offset face (pieces of a plain file, on any thread), all three over
// one refill, where the rules of reading are written once: a read that
// delivers nothing and the first end mark end the data (the mark only off
// a device); a refused read of more than a record of a file that has a
// grid (one read at offsets) is made again record by record on its
// 512-byte grid, so that the refusal is met at the record where the byte
// reader's reads would meet it, while a stream's refusal ends its data
// where it comes; in order, the run's
// requests are taken before each read, so that no source holds the run,
// and a signal's cut is taken the same way and the read made again; and
// before a read that may wait for bytes still to come, what the channels
// have to show goes out first (ChannelWaits::beforeInputWait).
//
// Invariants: 0 <= position <= count <= the record's bytes; once the data
// end is met (`ended`), nothing is read from the source again. `taken` is
// the source's order position: the bytes read from it in order so far.
//
// Threads: the byte and bulk faces on the run's thread; while another
// thread holds the rest of the channel table (the fast scan's writer), the
// bulk face with the requests left to the caller alone, which touches
// nothing of the table's; `readAt` on any thread, touching no state of the
// reader's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "textio/channel_waits.h"
#include "textio/record_medium.h"
#include "textio/record_source.h"

namespace logsift {

class RecordReader {
 public:
  static constexpr int kEndOfData = -1;

  // What the bulk and at-offset faces deliver.
  struct Delivered {
    size_t count = 0;    // data bytes delivered
    bool ended = false;  // the data's end was met
    int error = 0;       // the refused read that stopped it, after the bytes delivered
  };

  // Who takes the run's requests while a bulk read waits.
  enum class Requests : uint8_t {
    Taken,     // the reader, as the byte face does
    ToCaller,  // the caller: a signal's cut comes back as the refused read
               // EINTR after the bytes before it, and nothing goes out
               // before a wait
  };

  RecordReader(std::unique_ptr<RecordSource> source, Medium medium, ChannelWaits& waits);

  Medium medium() const { return medium_; }
  uint16_t recordBytes() const { return recordBytesOf(medium_); }
  bool ended() const { return ended_; }
  // Bytes the byte reader holds and has not delivered.
  size_t buffered() const { return count_ - position_; }
  size_t position() const { return position_; }

  // Byte face. A refused read fails the run (70, 57, 75).
  int readByte();
  // Puts back the byte just delivered.
  void unreadByte();
  // Looks one byte ahead without consuming it.
  bool atEnd();

  // Bulk face: up to `max` data bytes into `dst`, as readByte would
  // deliver them: the bytes the buffer holds alone when there are any,
  // else straight from the source, stopping after a read short of its
  // request (on a stream the next bytes may be long in coming). A refused
  // read comes back, with the bytes delivered before it, for the caller to
  // raise (`failRead`) where the byte reader would have met it.
  Delivered readBulk(uint8_t* dst, size_t max, Requests requests = Requests::Taken);
  // Whether the next read of the byte or bulk face may wait for bytes still
  // to come: none in the buffer, the end not met, and the source cannot
  // say that they are there.
  bool nextReadMayWait() const { return position_ == count_ && !ended_ && !endsAtCount_ && source_->mayWait(); }
  // The failure of a refused read, as the byte reader raises it.
  [[noreturn]] void failRead(int error) const;

  // At-offset face: up to `want` data bytes from `offset` of a plain file,
  // read on until `want` or the data's end. A signal's cut comes back as
  // the refused read it is: the thread that reads is to stop.
  bool readsAtOffsets() const { return source_->readsAtOffsets(); }

  // Before the descriptor beneath is closed (RecordSource::stop).
  void stopSource() { source_->stop(); }
  Delivered readAt(uint8_t* dst, size_t want, uint64_t offset) const;

 private:
  enum class Order : uint8_t { InOrder, AtOffset };
  // The one refill: up to `want` bytes that lie at `at` of the source into
  // `dst`, by every rule above.
  Delivered refill(uint8_t* dst, size_t want, uint64_t at, Order order, Requests requests = Requests::Taken) const;

  std::unique_ptr<RecordSource> source_;
  Medium medium_;
  ChannelWaits& waits_;
  std::vector<uint8_t> buffer_;
  uint16_t count_ = 0;
  uint16_t position_ = 0;
  bool endsAtCount_ = false;  // the buffer holds the last data bytes
  bool ended_ = false;
  uint64_t taken_ = 0;
};

}  // namespace logsift
