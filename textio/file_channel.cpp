#include "textio/file_channel.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>

#include "base/fatal_error.h"
#include "base/statement_line.h"
#include "platform/printer_spool.h"
#include "platform/run_signals.h"
#include "platform/std_streams.h"
#include "textio/console_out.h"

namespace logsift {

namespace {

static_assert(kDiskRecordBytes == kRecordBufferBytes, "the pool counts a record's buffer");

void clearFlag(FileChannel& ch, uint8_t flag) { ch.flags = static_cast<uint8_t>(ch.flags & ~flag); }

bool onDevice(const FileChannel& ch) { return (ch.flags & kIsDevice) != 0 || ch.device != Device::Disk; }

// A channel's column after `byte`, in 8 bits: CR goes back to 0, a control
// byte leaves it, any other byte moves it on.
uint8_t columnAfter(uint8_t column, uint8_t byte) {
  if (byte == 0x0D) return 0;
  return byte >= 0x20 ? static_cast<uint8_t>(column + 1) : column;
}

// A refused read, write or close.
Failure ioFailureNumber(bool device, int error) {
  switch (classifyError(error)) {
    case IoFailure::SharingViolation: return kPermissionDenied;
    case IoFailure::DeviceError: return device ? kDeviceIoError : kPathFileAccessError;
    default: return kPathFileAccessError;
  }
}

[[noreturn]] void failOpenInput(int error) {
  switch (classifyError(error)) {
    case IoFailure::NoSuchPath: fail(kPathNotFound);
    case IoFailure::SharingViolation: fail(kPermissionDenied);
    case IoFailure::AccessDenied: fail(kPathFileAccessError);
    case IoFailure::TooManyFiles: fail(kTooManyFiles);
    default: fail(kFileNotFound);
  }
}

[[noreturn]] void failOpenOutput(int error, bool creating) {
  switch (classifyError(error)) {
    case IoFailure::NoSuchPath: fail(kPathNotFound);
    case IoFailure::NoSuchFile:
      if (creating) fail(kPathNotFound);  // a directory of the path went away
      fail(kTooManyFiles);
    case IoFailure::SharingViolation: fail(kPermissionDenied);
    case IoFailure::AccessDenied: fail(kPathFileAccessError);
    default: fail(kTooManyFiles);
  }
}

int printerPort(Device device) { return static_cast<int>(Device::Lpt1) - static_cast<int>(device) + 1; }

}  // namespace

ChannelTable::ChannelTable(FileSystem& fs, StringPool& pool, ConsoleOut& console, Keyboard& keyboard)
    : fs_(fs), pool_(pool), console_(console), keyboard_(keyboard) {}

ChannelTable::~ChannelTable() {
  for (auto& ch : channels_)
    if (ch && ch->handle >= 0) fs_.close(ch->handle);
}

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

void ChannelTable::failIo(const FileChannel* ch, int error) {
  fail(ioFailureNumber(ch != nullptr && onDevice(*ch), error));
}

void ChannelTable::takeInterruption() {
  if (!onRunThread()) throw BreakEnd{};
  serviceRequests();
}

template <class Call>
IoResult ChannelTable::untilDone(Call call) {
  for (;;) {
    IoResult r = call();
    if (classifyError(r.error) != IoFailure::Interrupted) return r;
    takeInterruption();
  }
}

// A write that stored some bytes before the signal reports them as a short
// write; only the interruption, asked while its deadline holds, tells it
// from a full disk.
ChannelTable::Wrote ChannelTable::writeWaiting(const FileChannel& ch, const uint8_t* data, size_t count) {
  if (limited_) setWaitDeadline(kEndingWaitMs);
  Wrote w;
  w.result = fs_.write(ch.handle, data, count);
  w.cut = classifyError(w.result.error) == IoFailure::Interrupted ||
          (w.result.error == 0 && w.result.value < static_cast<long>(count) && waitInterrupted());
  if (limited_) clearWaitDeadline();
  return w;
}

void ChannelTable::open(Str name, int channel, int mode) {
  std::string typed = toStdString(pool_, name);
  releaseIfTemp(pool_, name);
  if (typed.empty()) fail(kBadFileNameOrNumber);
  ResolvedName resolved = resolveName(typed, fs_.currentDirectory());
  if (channel < 1 || channel > 255) fail(kBadFileNameOrNumber);
  if (channels_[channel]) fail(kFileAlreadyOpen);
  if (resolved.device != Device::Disk) {
    openDevice(resolved.device, channel, mode);
  } else {
    openDisk(resolved, channel, mode);
  }
  current_ = 0;
}

void ChannelTable::openDevice(Device device, int channel, int mode) {
  switch (device) {
    case Device::Pipe:
    case Device::Com1:
    case Device::Com2: fail(kDeviceUnavailable);
    case Device::Kybd:
      if (mode != kModeInput) fail(kBadFileMode);
      break;
    default:
      if (mode != kModeOutput) fail(kBadFileMode);
      break;
  }
  auto ch = std::make_unique<FileChannel>();
  ch->mode = static_cast<uint8_t>(mode);
  ch->device = device;
  ch->width = 255;
  ch->flags = kMoreData | kIsDevice;
  if (device == Device::Kybd) ch->flags |= kConsoleInputBit;
  if (device == Device::Scrn || device == Device::Cons) ch->flags |= kConsoleOutputBit;
  ch->bufferSize = 1;
  ch->buffer.assign(1, 0);
  if (device == Device::Lpt1 || device == Device::Lpt2 || device == Device::Lpt3) {
    ch->hostPath = printerSpoolPath(printerPort(device));
    IoResult spool = untilDone([&] { return fs_.openAppend(ch->hostPath); });
    if (spool.error != 0) fail(kDeviceUnavailable);  // the printer cannot be reached
    ch->handle = static_cast<int>(spool.value);
  }
  install(channel, std::move(ch));
}

int ChannelTable::openDiskInput(const HostPath& host) {
  if (host.parentMissing) fail(kPathNotFound);
  IoResult opened = untilDone([&] { return openForReading(fs_, host.path); });
  if (opened.error != 0) failOpenInput(opened.error);
  return static_cast<int>(opened.value);
}

int ChannelTable::openDiskOutput(const HostPath& host) {
  if (host.parentMissing) fail(kPathNotFound);
  auto openWrite = [&] { return untilDone([&] { return fs_.openWrite(host.path); }); };
  IoResult opened = openWrite();
  if (opened.error != 0 && classifyError(opened.error) == IoFailure::NoSuchFile) {
    IoResult created = untilDone([&] { return fs_.create(host.path); });
    if (created.error != 0) failOpenOutput(created.error, true);
    fs_.close(static_cast<int>(created.value));
    opened = openWrite();
  }
  if (opened.error != 0) failOpenOutput(opened.error, false);
  return static_cast<int>(opened.value);
}

void ChannelTable::openDisk(const ResolvedName& name, int channel, int mode) {
  HostPath host = findOnHost(fs_, name);
  std::string compared = upperAscii(host.path);
  if (mode == kModeOutput) {
    for (const auto& other : channels_)
      if (other && other->device == Device::Disk && other->path == compared) fail(kFileAlreadyOpen);
  }
  int fd = mode == kModeInput ? openDiskInput(host) : openDiskOutput(host);
  std::unique_ptr<FileChannel> ch;
  try {
    ch = std::make_unique<FileChannel>();
    ch->buffer.assign(kDiskRecordBytes, 0);
    ch->path = std::move(compared);
    ch->hostPath = host.path;
  } catch (...) {  // no memory for the record: the file is left as it was
    fs_.close(fd);
    throw;
  }
  ch->mode = static_cast<uint8_t>(mode);
  ch->handle = fd;
  ch->width = 255;
  ch->bufferSize = kDiskRecordBytes;
  ch->flags = kMoreData;
  if (fs_.isCharDevice(fd)) {
    ch->flags |= kIsDevice;
    if (isTerminal(fd)) ch->flags |= kConsoleInputBit | kConsoleOutputBit;
    if (fs_.setRaw(fd).error != 0) {
      fs_.close(fd);
      fail(kDeviceIoError);
    }
    ch->bufferSize = 1;
  } else if (mode == kModeOutput) {
    ch->flags |= kTruncatePending;
  }
  install(channel, std::move(ch));
}

void ChannelTable::install(int channel, std::unique_ptr<FileChannel> ch) {
  try {
    ch->poolSlot = pool_.takeChannelRoom();
  } catch (...) {
    if (ch->handle >= 0) fs_.close(ch->handle);
    throw;
  }
  channels_[channel] = std::move(ch);
}

void ChannelTable::release(int channel) {
  if (current_ == channel) current_ = 0;
  pool_.giveChannelRoom(channels_[channel]->poolSlot);
  channels_[channel].reset();
}

// The channel is free afterwards, whatever fails on the way.
void ChannelTable::close(int channel) {
  FileChannel* ch = find(channel);
  if (ch == nullptr) return;
  if (ch->mode == kModeOutput) {
    try {
      flushRecord(channel, *ch);
    } catch (...) {  // a failure, or a break taken while the write waited
      if (FileChannel* still = find(channel)) {
        if (still->handle >= 0) fs_.close(still->handle);
        release(channel);
      }
      throw;
    }
  }
  int error = 0;
  if (ch->handle >= 0) error = fs_.close(ch->handle).error;
  ch->handle = -1;
  bool device = onDevice(*ch);
  release(channel);
  if (error != 0) fail(ioFailureNumber(device, error));
}

void ChannelTable::closeAll() {
  for (int channel : openChannels()) close(channel);
}

bool ChannelTable::refill(FileChannel& ch) {
  IoResult got = untilDone([&] { return fs_.read(ch.handle, ch.buffer.data(), ch.bufferSize); });
  if (got.error != 0) failIo(&ch, got.error);
  if (got.value <= 0) return false;
  ch.count = static_cast<uint16_t>(got.value);
  ch.position = 0;
  return true;
}

int ChannelTable::readKeyboard(FileChannel& ch) {
  // The key code of an extended key, or a byte put back.
  if (ch.position < ch.count) return ch.buffer[ch.position++];
  for (;;) {
    KeyEvent event = keyboard_.nextKey();
    if (event.isEnded()) {
      clearFlag(ch, kMoreData);
      return kEndOfData;
    }
    if (event.isWoken()) {
      if (requestPending()) serviceRequests();
      continue;
    }
    // A key without a character arrives as 0 followed by its key code; a
    // zero byte of redirected standard input is that one byte.
    const Key& key = event.key;
    ch.buffer[0] = key.extended() ? key.code : key.ch;
    ch.count = 1;
    ch.position = key.extended() ? 0 : 1;
    return key.ch;
  }
}

int ChannelTable::readFrom(FileChannel& ch) {
  if (!(ch.flags & kMoreData)) return kEndOfData;
  if (ch.device == Device::Kybd) return readKeyboard(ch);
  if (ch.position == ch.count && !refill(ch)) {
    clearFlag(ch, kMoreData);
    return kEndOfData;
  }
  uint8_t byte = ch.buffer[ch.position++];
  if (byte == kEndOfDataMark && !(ch.flags & kIsDevice)) {
    --ch.position;
    clearFlag(ch, kMoreData);
    return kEndOfData;
  }
  return byte;
}

int ChannelTable::readByte() {
  FileChannel* ch = find(current_);
  if (ch == nullptr) return kEndOfData;
  return readFrom(*ch);
}

void ChannelTable::unreadByte() {
  FileChannel* ch = find(current_);
  if (ch != nullptr && ch->position > 0) --ch->position;
}

bool ChannelTable::atEnd(int channel) {
  FileChannel* ch = find(channel);
  if (ch == nullptr) fail(kBadFileNameOrNumber);
  if (ch->mode != kModeInput) fail(kBadFileMode);
  if (ch->device == Device::Kybd) fail(kIllegalFunctionCall);
  if (!(ch->flags & kMoreData)) return true;
  if (readFrom(*ch) == kEndOfData) return true;
  --ch->position;
  return false;
}

Str ChannelTable::readFixed(int count, int channel) {
  FileChannel* ch = find(channel);
  if (ch == nullptr) fail(kBadFileNameOrNumber);
  if (ch->mode != kModeInput) fail(kInputPastEndOfFile);
  if (count < 0) fail(kIllegalFunctionCall);
  if (count == 0) return Str();
  OwnerId t = pool_.takeTemp();
  pool_.allocate(t, count);
  current_ = channel;
  for (int i = 0; i < count; ++i) {
    int byte = readFrom(*ch);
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
  if (ch.device == Device::Scrn || ch.device == Device::Cons) {
    console_.writeByte(byte);
  } else {
    if (ch.position == ch.bufferSize) flushRecord(channel, ch);
    ch.buffer[ch.position++] = byte;
    // A device gets each byte at once.
    if (ch.flags & kIsDevice) flushRecord(channel, ch);
  }
  ch.column = columnAfter(ch.column, byte);
}

void ChannelTable::flush(int channel) {
  FileChannel* ch = find(channel);
  if (ch != nullptr && ch->mode == kModeOutput) flushRecord(channel, *ch);
}

void ChannelTable::flushRecord(int channel, FileChannel& ch) {
  if (ch.handle < 0) {
    ch.position = 0;  // the console takes its bytes as they come
    return;
  }
  if (ch.flags & kTruncatePending) {
    clearFlag(ch, kTruncatePending);
    IoResult truncated = untilDone([&] { return fs_.truncateHere(ch.handle); });
    if (truncated.error != 0) failIo(&ch, truncated.error);
  }
  size_t done = 0;
  while (done < ch.position) {
    size_t count = ch.position - done;
    auto [wrote, cut] = writeWaiting(ch, ch.buffer.data() + done, count);
    if (cut) {
      // The rest stays in the buffer, in order, while the requests are taken.
      if (wrote.value > 0) done += static_cast<size_t>(wrote.value);
      std::memmove(ch.buffer.data(), ch.buffer.data() + done, ch.position - done);
      ch.position = static_cast<uint16_t>(ch.position - done);
      done = 0;
      if (limited_ && !runRequestPending()) {
        ch.position = 0;  // the end's wait ran out: the file takes nothing more
        return;
      }
      takeInterruption();
      continue;
    }
    bool device = onDevice(ch);
    if (wrote.error != 0) {
      IoFailure kind = classifyError(wrote.error);
      // A full disk, and an error of a device, store fewer bytes than asked.
      bool stored = kind == IoFailure::NoSpace || (device && kind == IoFailure::DeviceError);
      if (!stored) failIo(&ch, wrote.error);
    }
    if (wrote.value < static_cast<long>(count)) failShortWrite(channel, ch);
    done += count;
  }
  ch.position = 0;
}

// Nothing is written again: the channel goes at once.
void ChannelTable::failShortWrite(int channel, FileChannel& ch) {
  bool device = onDevice(ch);
  fs_.close(ch.handle);
  ch.handle = -1;
  release(channel);
  fail(device ? kDeviceIoError : kDiskFull);
}

bool ChannelTable::isBufferedDisk(int channel) const {
  const FileChannel* ch = find(channel);
  return ch != nullptr && ch->device == Device::Disk && !(ch->flags & kIsDevice) && ch->handle >= 0 &&
         ch->bufferSize == kDiskRecordBytes;
}

ChannelTable::BulkRead ChannelTable::readBulk(int channel, uint8_t* dst, size_t max) {
  FileChannel& ch = *find(channel);
  BulkRead got;
  auto endAtMark = [&](size_t from) {
    const void* mark = std::memchr(dst + from, kEndOfDataMark, got.count - from);
    if (mark == nullptr) return false;
    got.count = static_cast<size_t>(static_cast<const uint8_t*>(mark) - dst);
    ch.flags &= static_cast<uint8_t>(~kMoreData);
    got.ended = true;
    return true;
  };
  if (!(ch.flags & kMoreData)) {
    got.ended = true;
    return got;
  }
  size_t buffered = std::min<size_t>(ch.count - ch.position, max);
  std::memcpy(dst, ch.buffer.data() + ch.position, buffered);
  got.count = buffered;
  if (endAtMark(0)) {
    ch.position = static_cast<uint16_t>(ch.position + got.count);  // the mark stays unread
    return got;
  }
  ch.position = static_cast<uint16_t>(ch.position + buffered);
  if (buffered > 0) return got;  // reading on might wait
  // After a refused large read the rest goes block by block, so that the
  // refusal is met where the byte reader's 512-byte reads would meet it.
  bool blockwise = false;
  while (got.count < max) {
    size_t request = max - got.count;
    if (blockwise) request = std::min<size_t>(request, kDiskRecordBytes);
    IoResult r = fs_.read(ch.handle, dst + got.count, request);
    if (classifyError(r.error) == IoFailure::Interrupted) {
      takeInterruption();
      continue;
    }
    if (r.error != 0 && !blockwise && request > kDiskRecordBytes) {
      blockwise = true;
      continue;
    }
    if (r.error != 0) {
      got.failure.error = r.error;
      return got;
    }
    if (r.value == 0) {
      ch.flags &= static_cast<uint8_t>(~kMoreData);
      got.ended = true;
      return got;
    }
    size_t from = got.count;
    got.count += static_cast<size_t>(r.value);
    if (endAtMark(from)) return got;
    if (static_cast<size_t>(r.value) < request) return got;
  }
  return got;
}

// Through the helpers the byte level fails through, so that the failure
// names the same code address.
void ChannelTable::raise(int channel, const BulkFailure& failure) {
  FileChannel* ch = find(channel);
  assert(ch != nullptr && failure.met());
  if (failure.shortWrite) failShortWrite(channel, *ch);
  failIo(ch, failure.error);
}

ChannelTable::BulkWrite ChannelTable::writeBulk(int channel, std::span<const uint8_t> bytes) {
  FileChannel& ch = *find(channel);
  BulkWrite wrote;
  if (bytes.empty()) return wrote;
  size_t pos = ch.position;
  size_t m = bytes.size();
  // Byte i meets a full buffer when pos + i is a positive multiple of 512.
  size_t triggers = (pos + m - 1) / kDiskRecordBytes;
  size_t stored = 0;
  if (triggers > 0) {
    size_t first = kDiskRecordBytes - pos;
    std::memcpy(ch.buffer.data() + pos, bytes.data(), first);
    ch.position = kDiskRecordBytes;
    wrote = writeBlocks(ch, ch.buffer.data(), kDiskRecordBytes, first);
    if (wrote.failure.met()) return wrote;
    ch.position = 0;
    size_t more = (triggers - 1) * kDiskRecordBytes;
    if (more > 0) {
      wrote = writeBlocks(ch, bytes.data() + first, more, first + kDiskRecordBytes);
      if (wrote.failure.met()) return wrote;
    }
    ch.position = 0;
    stored = first + more;
  }
  std::memcpy(ch.buffer.data() + ch.position, bytes.data() + stored, m - stored);
  ch.position = static_cast<uint16_t>(ch.position + (m - stored));
  // The column over the bytes, as writeByte keeps it; nothing before the
  // last CR counts.
  size_t from = m;
  while (from > 0 && bytes[from - 1] != 0x0D) --from;
  if (from > 0) ch.column = columnAfter(ch.column, bytes[from - 1]);
  for (size_t i = from; i < m; ++i) ch.column = columnAfter(ch.column, bytes[i]);
  return wrote;
}

// Writes whole 512-byte blocks in one request; the byte at `firstTrigger`
// is the one whose writeByte would have written the first of them.
ChannelTable::BulkWrite ChannelTable::writeBlocks(FileChannel& ch, const uint8_t* data, size_t length,
                                                  size_t firstTrigger) {
  BulkWrite wrote;
  auto failedAt = [&](size_t byte, BulkFailure failure) {
    wrote.failure = failure;
    wrote.failedAt = byte;
    return wrote;
  };
  // A failing block is left in the buffer as a failing flush leaves it:
  // whole, or what a signal's interruption left of it unwritten.
  auto holdBlock = [&](size_t from) {
    size_t end = (from / kDiskRecordBytes + 1) * kDiskRecordBytes;
    if (data == ch.buffer.data()) end = length;
    std::memmove(ch.buffer.data(), data + from, end - from);
    ch.position = static_cast<uint16_t>(end - from);
  };
  if (ch.flags & kTruncatePending) {
    ch.flags &= static_cast<uint8_t>(~kTruncatePending);
    IoResult truncated = untilDone([&] { return fs_.truncateHere(ch.handle); });
    if (truncated.error != 0) {
      holdBlock(0);
      return failedAt(firstTrigger, BulkFailure{truncated.error});
    }
  }
  // After a refusal the rest goes record by record, so that the file keeps
  // the records before the one it refuses, as 512-byte writes would. A
  // refusal that none of the records meets again still fails the run,
  // after the last of them.
  bool recordwise = false;
  int refusal = 0;
  size_t done = 0;
  while (done < length) {
    size_t count = recordwise ? std::min<size_t>(kDiskRecordBytes, length - done) : length - done;
    auto [result, cut] = writeWaiting(ch, data + done, count);
    if (cut) {
      if (result.value > 0) done += static_cast<size_t>(result.value);
      // A break taken here leaves the file with what it took of the batch.
      if (data == ch.buffer.data()) {
        std::memmove(ch.buffer.data(), data + done, length - done);
        ch.position = static_cast<uint16_t>(length - done);
        length -= done;
        done = 0;
      }
      takeInterruption();
      continue;
    }
    if (result.error != 0 && classifyError(result.error) != IoFailure::NoSpace) {
      if (count > kDiskRecordBytes) {
        recordwise = true;
        refusal = result.error;
        continue;
      }
      holdBlock(done);
      return failedAt(firstTrigger + done / kDiskRecordBytes * kDiskRecordBytes, BulkFailure{result.error});
    }
    size_t stored = result.value > 0 ? static_cast<size_t>(result.value) : 0;
    if (stored < count) {
      size_t block = (done + stored) / kDiskRecordBytes;
      return failedAt(firstTrigger + block * kDiskRecordBytes, BulkFailure{0, true});
    }
    done += count;
  }
  if (refusal != 0) return failedAt(firstTrigger + (length - 1) / kDiskRecordBytes * kDiskRecordBytes, BulkFailure{refusal});
  return wrote;
}

}  // namespace logsift
