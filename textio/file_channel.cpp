#include "textio/file_channel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runctl/fatal_error.h"
#include "textio/console_out.h"

namespace logsift {

namespace {

constexpr uint16_t kDiskBuffer = 512;

std::string upperPath(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

bool isSharingError(int e) { return e == EBUSY || e == ETXTBSY || e == EAGAIN || e == EDEADLK; }
bool isAccessError(int e) { return e == EACCES || e == EPERM || e == EISDIR || e == EROFS; }

}  // namespace

ChannelTable::ChannelTable(FileSystem& fs, StringPool& pool, ConsoleOut& console, Keyboard& keyboard)
    : fs_(fs), pool_(pool), console_(console), keyboard_(keyboard) {}

ChannelTable::~ChannelTable() {
  for (auto& ch : channels_)
    if (ch && ch->handle >= 0 && ch->device == Device::Disk) fs_.close(ch->handle);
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
  if (isSharingError(error)) fail(70);
  if (ch != nullptr && ch->device != Device::Disk && error == EIO) fail(57);
  fail(75);
}

void ChannelTable::open(Str name, int channel, int mode) {
  std::string typed = toStdString(pool_, name);
  releaseIfTemp(pool_, name);
  if (typed.empty()) fail(52);
  ResolvedName resolved = resolveName(typed);
  if (channel < 1 || channel > 255) fail(52);
  if (channels_[channel]) fail(55);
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
    case Device::Com2: fail(68);
    case Device::Kybd:
      if (mode != kModeInput) fail(54);
      break;
    default:
      if (mode != kModeOutput) fail(54);
      break;
  }
  auto ch = std::make_unique<FileChannel>();
  ch->mode = static_cast<uint8_t>(mode);
  ch->device = device;
  ch->width = 255;
  ch->flags = kMoreData | kIsDevice;
  ch->bufferSize = 1;
  ch->buffer.assign(1, 0);
  ch->poolSlot = pool_.takeChannelRoom();
  channels_[channel] = std::move(ch);
}

void ChannelTable::openDisk(const ResolvedName& name, int channel, int mode) {
  HostPath host = hostPathOf(fs_, name);
  std::string compared = upperPath(host.path);
  IoResult opened;
  if (mode == kModeInput) {
    if (host.parentMissing) fail(76);
    if (fs_.isDirectory(host.path)) fail(75);
    opened = fs_.openRead(host.path);
    if (opened.error != 0) {
      if (opened.error == ENOTDIR) fail(76);
      if (isSharingError(opened.error)) fail(70);
      if (isAccessError(opened.error)) fail(75);
      fail(53);
    }
  } else {
    for (const auto& other : channels_)
      if (other && other->device == Device::Disk && other->path == compared) fail(55);
    if (host.parentMissing) fail(76);
    opened = fs_.openWrite(host.path);
    if (opened.error == ENOENT) {
      IoResult created = fs_.create(host.path);
      if (created.error != 0) {
        if (created.error == ENOENT || created.error == ENOTDIR) fail(76);
        if (isAccessError(created.error)) fail(75);
        fail(67);
      }
      fs_.close(static_cast<int>(created.value));
      opened = fs_.openWrite(host.path);
    }
    if (opened.error != 0) {
      if (opened.error == ENOTDIR) fail(76);
      if (isSharingError(opened.error)) fail(70);
      if (isAccessError(opened.error)) fail(75);
      fail(67);
    }
  }
  int fd = static_cast<int>(opened.value);
  auto ch = std::make_unique<FileChannel>();
  ch->mode = static_cast<uint8_t>(mode);
  ch->handle = fd;
  ch->width = 255;
  ch->bufferSize = kDiskBuffer;
  ch->flags = kMoreData;
  ch->path = compared;
  ch->hostPath = host.path;
  if (fs_.isCharDevice(fd)) {
    ch->flags |= kIsDevice;
    if (fs_.setRaw(fd).error != 0) {
      fs_.close(fd);
      fail(57);
    }
    ch->bufferSize = 1;
  } else if (mode == kModeOutput) {
    ch->flags |= kTruncatePending;
  }
  ch->buffer.assign(ch->bufferSize, 0);
  try {
    ch->poolSlot = pool_.takeChannelRoom();
  } catch (...) {
    fs_.close(fd);
    throw;
  }
  channels_[channel] = std::move(ch);
}

void ChannelTable::release(int channel) {
  if (current_ == channel) current_ = 0;
  pool_.giveChannelRoom(channels_[channel]->poolSlot);
  channels_[channel].reset();
}

void ChannelTable::close(int channel) {
  FileChannel* ch = find(channel);
  if (ch == nullptr) return;
  if (ch->mode == kModeOutput && ch->device == Device::Disk) flushRecord(channel, *ch);
  ch = find(channel);
  if (ch == nullptr) return;  // a short write released it
  if (ch->handle >= 0) {
    IoResult closed = fs_.close(ch->handle);
    ch->handle = -1;
    if (closed.error != 0) {
      release(channel);
      if (isSharingError(closed.error)) fail(70);
      fail(75);
    }
  }
  release(channel);
}

void ChannelTable::closeAll() {
  for (int channel : openChannels()) close(channel);
}

int ChannelTable::readFrom(FileChannel& ch) {
  if (!(ch.flags & kMoreData)) return kEndOfData;
  if (ch.device == Device::Kybd) {
    std::optional<Key> key = keyboard_.nextKey();
    while (key && key->ch == 0 && key->scan == 0) key = keyboard_.nextKey();
    if (!key) {
      ch.flags &= static_cast<uint8_t>(~kMoreData);
      return kEndOfData;
    }
    ch.buffer[0] = key->ch;
    ch.count = 1;
    ch.position = 1;
    return key->ch;
  }
  if (ch.position == ch.count) {
    IoResult got = fs_.read(ch.handle, ch.buffer.data(), ch.bufferSize);
    if (got.error != 0) failIo(&ch, got.error);
    if (got.value == 0) {
      ch.flags &= static_cast<uint8_t>(~kMoreData);
      return kEndOfData;
    }
    ch.count = static_cast<uint16_t>(got.value);
    ch.position = 0;
  }
  uint8_t byte = ch.buffer[ch.position++];
  if (byte == 0x1A && !(ch.flags & kIsDevice)) {
    --ch.position;
    ch.flags &= static_cast<uint8_t>(~kMoreData);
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
  if (ch == nullptr) fail(52);
  if (ch->mode != kModeInput) fail(54);
  if (ch->device == Device::Kybd) fail(5);
  if (!(ch->flags & kMoreData)) return true;
  if (readFrom(*ch) == kEndOfData) return true;
  --ch->position;
  return false;
}

Str ChannelTable::readFixed(int count, int channel) {
  FileChannel* ch = find(channel);
  if (ch == nullptr) fail(52);
  if (ch->mode != kModeInput) fail(62);
  if (count < 0) fail(5);
  if (count == 0) return Str();
  uint8_t* dst = nullptr;
  OwnerId t = pool_.takeTemp();
  dst = pool_.allocate(t, count);
  current_ = channel;
  for (int i = 0; i < count; ++i) {
    int byte = readFrom(*ch);
    if (byte == kEndOfData) {
      pool_.dropTemp(t);
      fail(62);
    }
    dst = pool_.mutableChars(t);
    dst[i] = static_cast<uint8_t>(byte);
  }
  current_ = 0;
  return Str::temp(t);
}

void ChannelTable::selectForItems(int channel) {
  FileChannel* ch = find(channel);
  if (ch == nullptr) fail(52);
  if (ch->mode != kModeInput) fail(62);
  current_ = channel;
}

void ChannelTable::selectOutput(int channel) {
  FileChannel* ch = find(channel);
  if (ch == nullptr) fail(52);
  if (ch->mode != kModeOutput) fail(54);
  current_ = channel;
}

void ChannelTable::writeByte(uint8_t byte) {
  FileChannel* ch = find(current_);
  if (ch == nullptr) return;
  writeTo(current_, *ch, byte);
}

void ChannelTable::writeTo(int channel, FileChannel& ch, uint8_t byte) {
  if (ch.device == Device::Scrn || ch.device == Device::Cons) {
    console_.writeByte(byte);
  } else {
    if (ch.position == ch.bufferSize) flushRecord(channel, ch);
    ch.buffer[ch.position++] = byte;
    if (ch.flags & kIsDevice) flushRecord(channel, ch);
  }
  if (byte == 0x0D) {
    ch.column = 0;
  } else if (byte >= 0x20) {
    ch.column = static_cast<uint8_t>(ch.column + 1);
  }
}

void ChannelTable::flush(int channel) {
  FileChannel* ch = find(channel);
  if (ch != nullptr && ch->mode == kModeOutput) flushRecord(channel, *ch);
}

void ChannelTable::flushRecord(int channel, FileChannel& ch) {
  if (ch.handle < 0) {
    ch.position = 0;  // printer spool channels are opened by the device layer
    return;
  }
  if (ch.flags & kTruncatePending) {
    ch.flags &= static_cast<uint8_t>(~kTruncatePending);
    IoResult cut = fs_.truncateHere(ch.handle);
    if (cut.error != 0) failIo(&ch, cut.error);
  }
  if (ch.position == 0) return;
  IoResult wrote = fs_.write(ch.handle, ch.buffer.data(), ch.position);
  if (wrote.error != 0 && wrote.error != ENOSPC && wrote.error != EDQUOT) failIo(&ch, wrote.error);
  if (wrote.value < static_cast<long>(ch.position)) failShortWrite(channel, ch);
  ch.position = 0;
}

void ChannelTable::failShortWrite(int channel, FileChannel& ch) {
  bool device = (ch.flags & kIsDevice) || ch.device != Device::Disk;
  fs_.close(ch.handle);
  ch.handle = -1;
  release(channel);
  fail(device ? 57 : 61);
}

bool ChannelTable::isBufferedDisk(int channel) const {
  const FileChannel* ch = find(channel);
  return ch != nullptr && ch->device == Device::Disk && !(ch->flags & kIsDevice) && ch->handle >= 0 &&
         ch->bufferSize == kDiskBuffer;
}

ChannelTable::BulkRead ChannelTable::readBulk(int channel, uint8_t* dst, size_t max) {
  FileChannel& ch = *find(channel);
  BulkRead got;
  auto endAtMark = [&](size_t from) {
    const void* mark = std::memchr(dst + from, 0x1A, got.count - from);
    if (mark == nullptr) return false;
    got.count = static_cast<size_t>(static_cast<const uint8_t*>(mark) - dst);
    ch.flags &= static_cast<uint8_t>(~kMoreData);
    return true;
  };
  if (!(ch.flags & kMoreData)) return got;
  size_t buffered = std::min<size_t>(ch.count - ch.position, max);
  std::memcpy(dst, ch.buffer.data() + ch.position, buffered);
  got.count = buffered;
  if (endAtMark(0)) {
    ch.position = static_cast<uint16_t>(ch.position + got.count);  // the mark stays unread
    return got;
  }
  ch.position = static_cast<uint16_t>(ch.position + buffered);
  // After a refused large read the rest goes block by block, so that the
  // refusal is met where the byte reader's 512-byte reads would meet it.
  bool blockwise = false;
  while (got.count < max) {
    size_t request = max - got.count;
    if (blockwise) request = std::min<size_t>(request, kDiskBuffer);
    IoResult r = fs_.read(ch.handle, dst + got.count, request);
    if (r.error != 0 && !blockwise && request > kDiskBuffer) {
      blockwise = true;
      continue;
    }
    if (r.error != 0) {
      got.error = r.error;
      return got;
    }
    if (r.value == 0) {
      ch.flags &= static_cast<uint8_t>(~kMoreData);
      return got;
    }
    size_t from = got.count;
    got.count += static_cast<size_t>(r.value);
    if (endAtMark(from)) return got;
  }
  return got;
}

void ChannelTable::failRead(int channel, int error) { failIo(find(channel), error); }

void ChannelTable::writeBulk(int channel, std::span<const uint8_t> bytes,
                             const std::function<void(size_t)>& beforeFailure) {
  FileChannel& ch = *find(channel);
  if (bytes.empty()) return;
  size_t pos = ch.position;
  size_t m = bytes.size();
  // Byte i meets a full buffer when pos + i is a positive multiple of 512.
  size_t triggers = (pos + m - 1) / kDiskBuffer;
  size_t stored = 0;
  if (triggers > 0) {
    size_t first = kDiskBuffer - pos;
    std::memcpy(ch.buffer.data() + pos, bytes.data(), first);
    ch.position = kDiskBuffer;
    writeBlocks(channel, ch, ch.buffer.data(), kDiskBuffer, first, beforeFailure);
    size_t more = (triggers - 1) * kDiskBuffer;
    if (more > 0) writeBlocks(channel, ch, bytes.data() + first, more, first + kDiskBuffer, beforeFailure);
    ch.position = 0;
    stored = first + more;
  }
  std::memcpy(ch.buffer.data() + ch.position, bytes.data() + stored, m - stored);
  ch.position = static_cast<uint16_t>(ch.position + (m - stored));
  // The column counter over the bytes, as writeByte keeps it.
  size_t from = 0;
  for (size_t i = m; i > 0; --i) {
    if (bytes[i - 1] == 0x0D) {
      from = i;
      ch.column = 0;
      break;
    }
  }
  unsigned column = ch.column;
  for (size_t i = from; i < m; ++i) column += bytes[i] >= 0x20 ? 1u : 0u;
  ch.column = static_cast<uint8_t>(column & 0xFF);
}

// Writes whole 512-byte blocks in one request; the byte at `firstTrigger`
// is the one whose writeByte would have written the first of them.
void ChannelTable::writeBlocks(int channel, FileChannel& ch, const uint8_t* data, size_t length, size_t firstTrigger,
                               const std::function<void(size_t)>& beforeFailure) {
  // A failing block is left in the buffer, full, as a failing flush leaves it.
  auto holdBlock = [&](size_t block) {
    if (data != ch.buffer.data()) std::memcpy(ch.buffer.data(), data + block * kDiskBuffer, kDiskBuffer);
    ch.position = kDiskBuffer;
  };
  if (ch.flags & kTruncatePending) {
    ch.flags &= static_cast<uint8_t>(~kTruncatePending);
    IoResult cut = fs_.truncateHere(ch.handle);
    if (cut.error != 0) {
      holdBlock(0);
      beforeFailure(firstTrigger);
      failIo(&ch, cut.error);
    }
  }
  IoResult wrote = fs_.write(ch.handle, data, length);
  if (wrote.error != 0 && wrote.error != ENOSPC && wrote.error != EDQUOT) {
    holdBlock(0);
    beforeFailure(firstTrigger);
    failIo(&ch, wrote.error);
  }
  if (wrote.value < static_cast<long>(length)) {
    size_t block = wrote.value > 0 ? static_cast<size_t>(wrote.value) / kDiskBuffer : 0;
    beforeFailure(firstTrigger + block * kDiskBuffer);
    failShortWrite(channel, ch);
  }
}

}  // namespace logsift
