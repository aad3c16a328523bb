/*
 * Moves bytes between the current channel and what lies beneath it: a record reader, a record
 * writer, the keyboard or the console. A select call checks the mode and sets `current_`, which
 * the byte calls then use; while it is 0 they read end of data and write nothing. A channel enters
 * the table through `install`, which takes its pool room, and leaves through `release`, which
 * gives the room back and destroys the record. `release` does not close the descriptor, so its
 * callers do that first.
 */
#include "textio/channel_table.h"

#include <cassert>

#include "base/fatal_error.h"
#include "base/statement_line.h"
#include "textio/console_out.h"

namespace logsift {

namespace {

static_assert(kDiskRecordBytes == kRecordBufferBytes, "the pool counts a record's buffer");

// A channel's column after `byte`, in 8 bits: CR goes back to 0, a control
// byte leaves it, any other byte moves it on.
uint8_t columnAfter(uint8_t column, uint8_t byte) {
  if (byte == 0x0D) return 0;
  // The column wraps at 8 bits: 300 printable bytes after a CR leave it at 44.
  return byte >= 0x20 ? static_cast<uint8_t>(column + 1) : column;
}

}  // namespace

// A read that waits for a live log's next bytes comes after the screen
// text of everything before them; the extract's whole records are out
// already, each written as it fills.
ChannelTable::ChannelTable(FileSystem& fs, StringPool& pool, ConsoleOut& console, Keyboard& keyboard)
    : fs_(fs), pool_(pool), console_(console), keyboard_(keyboard), waits_(fs) {
  waits_.setBeforeInputWait([this] { console_.flush(); });
}

// Asks for no flush and drops close errors; `closeAll` is the call that writes buffered output and
// raises failures.
ChannelTable::~ChannelTable() {
  for (auto& ch : channels_) {
    if (!ch || ch->handle < 0) continue;
    // The source was built on this descriptor, so it is stopped while the number still belongs to
    // its file.
    if (RecordReader* in = ch->reader()) in->stopSource();
    fs_.close(ch->handle);
  }
}

// Slot 0 is never filled, so looking up a cleared `current_` gives null.
FileChannel* ChannelTable::find(int channel) {
  if (channel < 1 || channel > 255) return nullptr;
  return channels_[channel].get();
}

const FileChannel* ChannelTable::find(int channel) const {
  if (channel < 1 || channel > 255) return nullptr;
  return channels_[channel].get();
}

std::vector<int> ChannelTable::openChannels() const {
  std::vector<int> open;
  for (int i = 1; i <= 255; ++i)
    if (channels_[i]) open.push_back(i);
  return open;
}

void ChannelTable::install(int channel, std::unique_ptr<FileChannel> ch) {
  try {
    // Room comes before the slot is filled, so a throw here leaves the table unchanged.
    ch->poolSlot = pool_.takeChannelRoom();
  } catch (...) {
    if (ch->handle >= 0) fs_.close(ch->handle);
    throw;
  }
  channels_[channel] = std::move(ch);
}

void ChannelTable::release(int channel) {
  // Otherwise the byte calls would go on to whatever is opened next under the same number.
  if (current_ == channel) current_ = 0;
  pool_.giveChannelRoom(channels_[channel]->poolSlot);
  channels_[channel].reset();
}

// The channel is free afterwards, whatever fails on the way.
void ChannelTable::close(int channel) {
  FileChannel* ch = find(channel);
  if (ch == nullptr) return;
  if (RecordWriter* out = ch->writer()) {
    ChannelFailure flushed;
    try {
      flushed = out->flush();
    } catch (...) {  // a break taken while the write waited
      if (ch->handle >= 0) fs_.close(ch->handle);
      release(channel);
      throw;
    }
    // `raiseOn` closes and releases a channel only for a short write. It leaves a refused one
    // open, so the branch below does both itself before raising.
    if (flushed.full) raiseOn(channel, *ch, flushed);  // closes it at once
    if (flushed.met()) {
      // Kept in a local because `release` destroys `*ch` before the failure is raised.
      bool device = ch->onDevice();
      if (ch->handle >= 0) fs_.close(ch->handle);
      release(channel);
      failRefused(device, flushed.error);
    }
  }
  if (RecordReader* in = ch->reader()) in->stopSource();
  int error = 0;
  if (ch->handle >= 0) error = fs_.close(ch->handle).error;
  ch->handle = -1;
  bool device = ch->onDevice();
  release(channel);
  if (error != 0) failRefused(device, error);
}

void ChannelTable::closeAll() {
  // The numbers are collected beforehand, as each close empties a slot. A failure ends the loop
  // with the later channels still open; the failing one is already free, so another call goes on
  // from there.
  for (int channel : openChannels()) close(channel);
}

// An extended key takes two calls: with key code 59 the first returns 0 and sets `held`, the
// second returns 59 without waiting for a key.
int ChannelTable::readKeyboard(KeyboardInput& keys) {
  if (keys.ended) return kEndOfData;
  if (keys.held) {
    keys.held = false;
    return keys.last;
  }
  for (;;) {
    KeyEvent event = keyboard_.nextKey();
    if (event.isEnded()) {
      keys.ended = true;
      return kEndOfData;
    }
    // A wake brings no key, so after serving any requests the wait starts again and the caller
    // sees only bytes or end of data.
    if (event.isWoken()) {
      if (requestPending()) serviceRequests();
      continue;
    }
    // A key without a character arrives as 0 followed by its key code; a
    // zero byte of redirected standard input is that one byte.
    const Key& key = event.key;
    keys.last = key.extended() ? key.code : key.ch;
    keys.held = key.extended();
    return key.ch;
  }
}

int ChannelTable::readFrom(FileChannel& ch) {
  if (auto* keys = std::get_if<KeyboardInput>(&ch.kind)) return readKeyboard(*keys);
  if (RecordReader* in = ch.reader()) return in->readByte();
  return kEndOfData;
}

int ChannelTable::readByte() {
  FileChannel* ch = find(current_);
  if (ch == nullptr) return kEndOfData;
  return readFrom(*ch);
}

void ChannelTable::unreadByte() {
  FileChannel* ch = find(current_);
  if (ch == nullptr) return;
  if (auto* keys = std::get_if<KeyboardInput>(&ch->kind)) {
    // After a plain key the next read returns the same byte again; once the keys have ended there
    // is nothing to hold.
    keys->held = !keys->ended;
  } else if (RecordReader* in = ch->reader()) {
    in->unreadByte();
  }
}

bool ChannelTable::atEnd(int channel) {
  FileChannel* ch = find(channel);
  if (ch == nullptr) fail(kBadFileNameOrNumber);
  if (ch->mode != kModeInput) fail(kBadFileMode);
  RecordReader* in = ch->reader();
  if (in == nullptr) fail(kIllegalFunctionCall);  // the keyboard
  return in->atEnd();
}

Str ChannelTable::readFixed(int count, int channel) {
  FileChannel* ch = find(channel);
  if (ch == nullptr) fail(kBadFileNameOrNumber);
  // An output channel counts here as input past its end, whereas `atEnd` reports a bad mode.
  if (ch->mode != kModeInput) fail(kInputPastEndOfFile);
  if (count < 0) fail(kIllegalFunctionCall);
  if (count == 0) return Str();
  OwnerId t = pool_.takeTemp();
  pool_.allocate(t, count);
  current_ = channel;
  for (int i = 0; i < count; ++i) {
    int byte = readFrom(*ch);
    // Short input gives no short string: asking for 10 bytes with 7 left consumes the 7, drops the
    // temporary and raises the failure.
    if (byte == kEndOfData) {
      pool_.dropTemp(t);
      fail(kInputPastEndOfFile);
    }
    pool_.mutableChars(t)[i] = static_cast<uint8_t>(byte);
  }
  current_ = 0;
  return Str::temp(t);
}

void ChannelTable::selectForItems(int channel) {
  FileChannel* ch = find(channel);
  if (ch == nullptr) fail(kBadFileNameOrNumber);
  if (ch->mode != kModeInput) fail(kInputPastEndOfFile);
  current_ = channel;
}

void ChannelTable::selectOutput(int channel) {
  FileChannel* ch = find(channel);
  if (ch == nullptr) fail(kBadFileNameOrNumber);
  if (ch->mode != kModeOutput) fail(kBadFileMode);
  current_ = channel;
}

void ChannelTable::writeByte(uint8_t byte) {
  FileChannel* ch = find(current_);
  if (ch == nullptr || ch->mode != kModeOutput) return;
  writeTo(current_, *ch, byte);
}

void ChannelTable::writeTo(int channel, FileChannel& ch, uint8_t byte) {
  if (RecordWriter* out = ch.writer()) {
    ChannelFailure f = out->put(byte);
    if (f.met()) raiseOn(channel, ch, f);
  } else {
    console_.writeByte(byte);
  }
  // Reached only when the byte was taken: `raiseOn` does not return, and after a short write `ch`
  // no longer exists.
  ch.column = columnAfter(ch.column, byte);
}

void ChannelTable::flush(int channel) {
  FileChannel* ch = find(channel);
  if (ch == nullptr || ch->writer() == nullptr) return;
  ChannelFailure f = ch->writer()->flush();
  if (f.met()) raiseOn(channel, *ch, f);
}

bool ChannelTable::isBufferedDisk(int channel) const {
  const FileChannel* ch = find(channel);
  // A disk name can lead to a character device, so the name's `device` alone does not settle it.
  return ch != nullptr && ch->device == Device::Disk && ch->handle >= 0 && !ch->onDevice();
}

RecordReader* ChannelTable::reader(int channel) {
  FileChannel* ch = find(channel);
  return ch != nullptr ? ch->reader() : nullptr;
}

ChannelTable::BulkWrite ChannelTable::writeBulk(int channel, std::span<const uint8_t> bytes) {
  // The channel must be open with a writer beneath it; neither is checked here.
  FileChannel& ch = *find(channel);
  BulkWrite wrote = ch.writer()->putBulk(bytes);
  if (wrote.failure.met()) return wrote;
  // The column over the bytes, as writeByte keeps it; nothing before the
  // last CR counts.
  size_t from = bytes.size();
  while (from > 0 && bytes[from - 1] != 0x0D) --from;
  // For "ab", CR, "cd" the search stops with `from` at 3: the CR sets column 0 and the two bytes
  // after it make 2. Without a CR `from` is 0 and the old column is carried on.
  if (from > 0) ch.column = columnAfter(ch.column, bytes[from - 1]);
  for (size_t i = from; i < bytes.size(); ++i) ch.column = columnAfter(ch.column, bytes[i]);
  return wrote;
}

void ChannelTable::raise(int channel, const BulkFailure& failure) {
  FileChannel* ch = find(channel);
  assert(ch != nullptr && failure.met());
  raiseOn(channel, *ch, failure);
}

// A file that took no more is closed at once, nothing written again; a
// refusal leaves the channel as it is.
void ChannelTable::raiseOn(int channel, FileChannel& ch, const ChannelFailure& failure) {
  // Read first, since `release` destroys `ch` before `failFull` needs the answer.
  bool device = ch.onDevice();
  if (failure.full) {
    fs_.close(ch.handle);
    ch.handle = -1;
    release(channel);
    failFull(device);
  }
  failRefused(device, failure.error);
}

}  // namespace logsift
