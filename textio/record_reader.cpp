/*
 * Delivers a record file's data bytes singly, in bulk or from an offset, with one loop, refill,
 * issuing all the reads. refill hands back count, end and error together and leaves the reader's
 * own fields alone; its in-order callers then advance taken_ and the end flags. readByte and
 * readBulk share one buffer and position, so reads through the two can be mixed without losing or
 * repeating a byte.
 */
#include "textio/record_reader.h"

#include <algorithm>
#include <cstring>

#include "textio/channel_failures.h"

namespace logsift {

RecordReader::RecordReader(std::unique_ptr<RecordSource> source, Medium medium, ChannelWaits& waits)
    : source_(std::move(source)), medium_(medium), waits_(waits), buffer_(recordBytesOf(medium), 0) {}

RecordReader::Delivered RecordReader::refill(uint8_t* dst, size_t want, uint64_t at, Order order,
                                             Requests requests) const {
  const size_t record = recordBytes();
  const bool takes = order == Order::InOrder && requests == Requests::Taken;
  Delivered d;
  bool recordwise = false;
  while (d.count < want) {
    uint64_t from = at + d.count;
    size_t request = want - d.count;
    // Ends the read at the next record edge: from 1000 with 512-byte records, 1000 % 512 is 488,
    // so at most 24 bytes are asked for.
    if (recordwise) request = std::min<size_t>(request, record - from % record);
    if (takes) {
      waits_.takePendingRequests();
      if (source_->mayWait()) waits_.beforeInputWait();
    }
    IoResult got = order == Order::InOrder ? source_->read(dst + d.count, request)
                                           : source_->readAt(dst + d.count, request, from);
    if (takes && classifyError(got.error) == IoFailure::Interrupted) {
      waits_.takeInterruption();
      continue;
    }
    if (got.error != 0) {
      // A cut is no refusal: it comes back for the caller's requests. A
      // stream has no grid to retry on: its refusal stands where it comes.
      if (!recordwise && request > record && classifyError(got.error) != IoFailure::Interrupted &&
          source_->readsAtOffsets()) {
        // Only the size of the requests changes; a second refusal is final. With 2048 bytes wanted
        // at 0 and the third record unreadable, the caller gets count 1024 and the error.
        recordwise = true;
        continue;
      }
      d.error = got.error;
      return d;
    }
    if (got.value <= 0) {
      d.ended = true;
      return d;
    }
    const uint8_t* fresh = dst + d.count;
    size_t n = static_cast<size_t>(got.value);
    if (medium_ == Medium::DiskFile) {
      if (const void* mark = std::memchr(fresh, kEndOfDataMark, n)) {
        // Bytes behind the mark may already lie in dst; leaving them out of the count is what
        // hides them.
        d.count = static_cast<size_t>(static_cast<const uint8_t*>(mark) - dst);
        d.ended = true;
        return d;
      }
    }
    d.count += n;
    // A stream's next bytes may be long in coming: the caller works on
    // those it has first.
    if (order == Order::InOrder && n < request) return d;
  }
  return d;
}

void RecordReader::failRead(int error) const { failRefused(medium_ == Medium::CharDevice, error); }

int RecordReader::readByte() {
  if (ended_) return kEndOfData;
  if (position_ == count_) {
    if (!endsAtCount_) {
      Delivered d = refill(buffer_.data(), buffer_.size(), taken_, Order::InOrder);
      if (d.error != 0) failRead(d.error);
      taken_ += d.count;
      count_ = static_cast<uint16_t>(d.count);
      position_ = 0;
      // The end can arrive along with bytes: three before the mark give count_ 3, and only the
      // fourth call sets ended_.
      endsAtCount_ = d.ended;
    }
    if (position_ == count_) {
      ended_ = true;
      return kEndOfData;
    }
  }
  return buffer_[position_++];
}

void RecordReader::unreadByte() {
  if (position_ > 0) --position_;
}

bool RecordReader::atEnd() {
  if (readByte() == kEndOfData) return true;
  unreadByte();
  return false;
}

RecordReader::Delivered RecordReader::readBulk(uint8_t* dst, size_t max, Requests requests) {
  Delivered d;
  if (position_ < count_) {
    d.count = std::min<size_t>(count_ - position_, max);
    std::memcpy(dst, buffer_.data() + position_, d.count);
    position_ = static_cast<uint16_t>(position_ + d.count);
  } else if (!ended_ && !endsAtCount_) {
    d = refill(dst, max, taken_, Order::InOrder, requests);
    taken_ += d.count;
  }
  // Unlike in readByte, the end is reported with the last bytes, not one call later.
  if (position_ == count_ && (endsAtCount_ || d.ended)) ended_ = true;
  d.ended = ended_;
  return d;
}

RecordReader::Delivered RecordReader::readAt(uint8_t* dst, size_t want, uint64_t offset) const {
  return refill(dst, want, offset, Order::AtOffset);
}

}  // namespace logsift
