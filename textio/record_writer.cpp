#include "textio/record_writer.h"

#include <algorithm>
#include <cstring>

namespace logsift {

RecordWriter::RecordWriter(FileSystem& fs, int fd, Medium medium, bool cutFirst, ChannelWaits& waits)
    : fs_(fs), fd_(fd), medium_(medium), cutPending_(cutFirst), waits_(waits), buffer_(recordBytesOf(medium), 0) {}

RecordWriter::Written RecordWriter::writeOut(const uint8_t* data, size_t length) {
  const size_t record = recordBytes();
  const bool fromBuffer = data == buffer_.data();
  Written w;
  if (cutPending_) {
    cutPending_ = false;
    IoResult cut = waits_.untilDone([&] { return fs_.truncateHere(fd_); });
    if (cut.error != 0) {
      w.failure.error = cut.error;
      return w;
    }
  }
  // After a refusal the rest goes record by record on the file's grid; a
  // refusal that none of the records meets again still fails, after the
  // last of them.
  bool recordwise = false;
  int refusal = 0;
  size_t done = 0;
  while (done < length) {
    size_t count = length - done;
    size_t toGridEdge = record - written_ % record;
    if (recordwise) count = std::min(count, toGridEdge);
    auto [result, cut] = waits_.writeWaiting(fd_, data + done, count);
    size_t stored = result.error == 0 && result.value > 0 ? static_cast<size_t>(result.value) : 0;
    done += stored;
    written_ += stored;
    if (cut) {
      // The rest stays in the buffer, in order, while the requests are taken.
      if (fromBuffer) {
        keepUnwritten(data, length, done);
        length = position_;
        done = 0;
      }
      if (waits_.endingRanOut()) {
        w.at = length;  // the end's wait ran out: the file takes nothing more
        return w;
      }
      waits_.takeInterruption();
      continue;
    }
    IoFailure kind = classifyError(result.error);
    // No space, quota or file size; a device's error: the file takes no
    // more. A write that stores nothing without an error will not either.
    if (kind == IoFailure::NoSpace || (medium_ == Medium::CharDevice && kind == IoFailure::DeviceError) ||
        (result.error == 0 && stored == 0)) {
      w.failure.full = true;
      w.at = done;
      return w;
    }
    if (result.error != 0) {
      if (!recordwise && count > toGridEdge) {
        recordwise = true;
        refusal = result.error;
        continue;
      }
      w.failure.error = result.error;
      w.at = done;
      return w;
    }
    // A short write: the rest is written again.
  }
  w.failure.error = refusal;
  w.at = length;
  return w;
}

void RecordWriter::keepUnwritten(const uint8_t* data, size_t length, size_t at) {
  size_t end = length;
  if (data != buffer_.data()) end = std::min(length, (at / recordBytes() + 1) * recordBytes());
  std::memmove(buffer_.data(), data + at, end - at);
  position_ = static_cast<uint16_t>(end - at);
}

ChannelFailure RecordWriter::flush() {
  Written w = writeOut(buffer_.data(), position_);
  if (w.failure.error != 0 && !w.failure.full) {
    keepUnwritten(buffer_.data(), position_, w.at);
  } else {
    position_ = 0;
  }
  return w.failure;
}

ChannelFailure RecordWriter::put(uint8_t byte) {
  if (position_ == buffer_.size()) {
    ChannelFailure f = flush();
    if (f.met()) return f;
  }
  buffer_[position_++] = byte;
  // A device gets each byte at once.
  if (medium_ == Medium::CharDevice) return flush();
  return {};
}

RecordWriter::BulkWrite RecordWriter::putBulk(std::span<const uint8_t> bytes) {
  const size_t record = recordBytes();
  BulkWrite wrote;
  if (bytes.empty()) return wrote;
  size_t m = bytes.size();
  // Byte i meets a full buffer when position + i is a positive multiple of a record.
  size_t triggers = (position_ + m - 1) / record;
  size_t stored = 0;
  if (triggers > 0) {
    size_t first = record - position_;
    std::memcpy(buffer_.data() + position_, bytes.data(), first);
    position_ = static_cast<uint16_t>(record);
    wrote.failure = flush();
    if (wrote.failure.met()) {
      wrote.failedAt = first;
      return wrote;
    }
    size_t more = (triggers - 1) * record;
    if (more > 0) {
      Written w = writeOut(bytes.data() + first, more);
      if (w.failure.met()) {
        // A failing record is left in the buffer as a failing flush leaves it.
        if (!w.failure.full) keepUnwritten(bytes.data() + first, more, w.at);
        wrote.failure = w.failure;
        wrote.failedAt = first + record + std::min(w.at, more - 1) / record * record;
        return wrote;
      }
    }
    stored = first + more;
  }
  std::memcpy(buffer_.data() + position_, bytes.data() + stored, m - stored);
  position_ = static_cast<uint16_t>(position_ + (m - stored));
  return wrote;
}

}  // namespace logsift
