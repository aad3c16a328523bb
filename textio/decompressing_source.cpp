/*
 * Gives out a file's bytes unchanged or decompressed, a choice the first successful look at them
 * settles for all later reads. Until then read goes to readFirst, which gathers bytes in head_.
 * Afterwards a set decompressed_ serves every read and draws on file_ itself, while a plain file
 * first gives out what is left of head_ and then reads file_ directly. Once stop has run, reads in
 * order are refused with EBADF.
 */
#include "textio/decompressing_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/decompression_thread.h"

namespace logsift {

DecompressingSource::DecompressingSource(std::unique_ptr<RecordSource> file) : file_(std::move(file)) {}

DecompressingSource::~DecompressingSource() { stop(); }

void DecompressingSource::stop() {
  // The decompressor reads through a bare pointer to the file, so it must be gone before file_ is.
  decompressed_.reset();
  stopped_ = true;
}

IoResult DecompressingSource::read(uint8_t* dst, size_t count) {
  if (stopped_) return IoResult{-1, EBADF};
  if (decompressed_ != nullptr) return decompressed_->read(dst, count);
  if (!begun_) return readFirst(dst, count);
  if (headGiven_ < head_.size()) return giveHead(dst, count);
  return file_->read(dst, count);
}

IoResult DecompressingSource::readFirst(uint8_t* dst, size_t count) {
  for (;;) {
    IoResult got = file_->read(dst, count);
    if (got.error != 0) return got;  // EINTR among them: the first bytes so far are kept
    size_t n = got.value > 0 ? static_cast<size_t>(got.value) : 0;
    head_.insert(head_.end(), dst, dst + n);
    // A read of no bytes ends the gathering, so a file shorter than a magic is judged by what it
    // has.
    if (n > 0 && head_.size() < kCompressionMagicBytes && mayBecomeMagic(head_)) continue;
    begun_ = true;
    if (canDecompress(recognizeCompression(head_))) {
      state_ = State::Compressed;
      RecordSource* file = file_.get();
      decompressed_ = decompressOnThread(
          openDecompressor(head_, [file](uint8_t* to, size_t max) { return file->read(to, max); }));
      head_.clear();
      return decompressed_->read(dst, count);
    }
    state_ = State::Plain;
    // If the bytes came as 1 and then 3, head_ holds 4 but dst only the last 3, so giveHead copies
    // from the start of head_; with a count of 3 it leaves one byte for the next read.
    if (head_.size() == n) {  // one read told: its bytes are in place
      head_.clear();
      return got;
    }
    return giveHead(dst, count);
  }
}

bool DecompressingSource::mayWait() const {
  if (stopped_) return false;
  if (decompressed_ != nullptr) return !decompressed_->ready() && !file_->readsAtOffsets();
  if (begun_ && headGiven_ < head_.size()) return false;
  return file_->mayWait();
}

IoResult DecompressingSource::giveHead(uint8_t* dst, size_t count) {
  size_t n = std::min(count, head_.size() - headGiven_);
  std::memcpy(dst, head_.data() + headGiven_, n);
  headGiven_ += n;
  return IoResult{static_cast<long>(n), 0};
}

bool DecompressingSource::readsAtOffsets() const {
  if (!file_->readsAtOffsets()) return false;
  if (begun_) return state_ == State::Plain;
  // The look is taken once; later calls before the first read reuse its answer.
  if (peeked_ == State::Unknown) {
    uint8_t first[kCompressionMagicBytes];
    IoResult got = file_->readAt(first, sizeof first, 0);
    // A refusal is met again where the reads at offsets meet it.
    size_t n = got.error == 0 && got.value > 0 ? static_cast<size_t>(got.value) : 0;
    peeked_ = canDecompress(recognizeCompression({first, n})) ? State::Compressed : State::Plain;
  }
  return peeked_ == State::Plain;
}

IoResult DecompressingSource::readAt(uint8_t* dst, size_t count, uint64_t offset) const {
  return file_->readAt(dst, count, offset);
}

}  // namespace logsift
