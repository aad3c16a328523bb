// Numbered file channels: opening names for input or output, the byte
// reader with its end-of-data rule, the end test, the fixed-length read,
// buffered byte output, and closing.
//
// Invariants of an open record: 0 <= position <= count <= buffer size on
// input; 0 <= position <= buffer size on output; `moreData` once cleared
// is never set again; `truncatePending` is cleared by the first flush.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/keyboard.h"
#include "textio/name_resolution.h"
#include "textio/text_string.h"

namespace logsift {

class ConsoleOut;

enum ChannelMode : uint8_t { kModeInput = 1, kModeOutput = 2 };

// A disk file is read and written in records of this many bytes, through
// a buffer of one record; its data end at the first end mark.
inline constexpr uint16_t kDiskRecordBytes = 512;
inline constexpr uint8_t kEndOfDataMark = 0x1A;

enum ChannelFlag : uint8_t {
  kConsoleInputBit = 0x01,
  kConsoleOutputBit = 0x02,
  kMoreData = 0x04,
  kTruncatePending = 0x40,
  kIsDevice = 0x80,
};

// One open channel. On input `count` bytes of `buffer` are valid and
// `position` is the next to deliver; on output `position` bytes wait in
// `buffer`. Disk files have a 512-byte buffer, character devices one of 1.
struct FileChannel {
  uint8_t mode = 0;
  int handle = -1;  // the system's descriptor (the record's room counts 16 bits); -1 for the console and keyboard
  Device device = Device::Disk;
  uint8_t width = 0;
  uint8_t flags = 0;
  uint16_t bufferSize = 0;
  uint16_t count = 0;
  uint16_t position = 0;
  uint8_t column = 0;
  std::vector<uint8_t> buffer;
  std::string path;      // the resolved path, upper case, as compared for "already open"
  std::string hostPath;  // where it lies on this system; a printer's spool file
  int poolSlot = -1;     // the record's room at the top of the string pool
};

// Threads: one at a time, the run's thread or, while it holds the output,
// the fast scan's writer thread (scan/fast/block_output.h).
class ChannelTable {
 public:
  static constexpr int kEndOfData = -1;

  ChannelTable(FileSystem& fs, StringPool& pool, ConsoleOut& console, Keyboard& keyboard);
  ~ChannelTable();

  void open(Str name, int channel, int mode);
  // A channel that is not open is passed over.
  void close(int channel);
  void closeAll();
  // The open channel numbers in ascending order, for the ends of the run.
  std::vector<int> openChannels() const;

  Str readFixed(int count, int channel);
  bool atEnd(int channel);
  void selectForItems(int channel);
  // Checks of selectOutput: 52 for a bad or closed channel, 54 for an input one.
  void selectOutput(int channel);
  void clearCurrent() { current_ = 0; }
  int current() const { return current_; }

  // Byte level, on the current channel.
  int readByte();
  void unreadByte();
  void writeByte(uint8_t byte);
  void flush(int channel);

  // Bulk paths for the scan. Both apply to a disk file read or written
  // through its 512-byte buffer (`isBufferedDisk`), and keep every rule of
  // the byte level: the same data, end of data, columns, file bytes and
  // failures, only fewer requests to the system.
  //
  // Their failure contract: a bulk path raises no failure itself. It hands
  // the failure back with what it did before it, the channel left as the
  // byte level leaves it at that failure, and the caller raises it with
  // `raise` where the byte level would have met it, once it has done with
  // the bytes before it. A break taken while a call waits is thrown as
  // anywhere else.
  bool isBufferedDisk(int channel) const;

  // A failure a bulk path met; none when `met()` is false.
  struct BulkFailure {
    int error = 0;             // the errno of a call the system refused
    bool shortWrite = false;   // a write the system took short: a full disk
    bool met() const { return error != 0 || shortWrite; }
  };
  // Raises the failure as the byte level raises it: the refusal's number
  // (70, 57, 75), or for a short write 61 (57 on a device) with the channel
  // closed at once.
  [[noreturn]] void raise(int channel, const BulkFailure& failure);

  // Up to `max` data bytes of an input channel into `dst`, as readByte would
  // deliver them: the bytes left in the buffer first, then straight from the
  // file. Stops at the data end (0x1A, or a read that delivers nothing),
  // clearing `moreData`, and at a refused read, whose failure comes back
  // with the bytes delivered before it. It delivers the buffered bytes alone
  // when there are any, and stops after a read that delivers fewer bytes
  // than asked: on a pipe, a FIFO or a terminal the next bytes may be long
  // in coming, and the caller can work on those it has first.
  struct BulkRead {
    size_t count = 0;
    bool ended = false;  // the data's end was met
    BulkFailure failure;
  };
  BulkRead readBulk(int channel, uint8_t* dst, size_t max);

  // Stores bytes on an output channel as writeByte would, one after another,
  // but writes the 512-byte blocks they complete in two requests instead of
  // one each; the bytes of an incomplete block stay in the buffer. When a
  // request is refused or short, the bytes from the failing block on are not
  // stored, and `failedAt` is the index of the byte whose writeByte would
  // have met that block. A full disk takes bytes up to its capacity
  // whatever the size of the requests, so the file then holds the same
  // bytes as after 512-byte requests.
  struct BulkWrite {
    BulkFailure failure;
    size_t failedAt = 0;  // with a failure
  };
  BulkWrite writeBulk(int channel, std::span<const uint8_t> bytes);

  FileChannel* find(int channel);
  const FileChannel* find(int channel) const;
  FileSystem& fileSystem() { return fs_; }

  // The run ends on a break: from now on a write that waits gets
  // kEndingWaitMs for its file to take a byte; when it takes none, the
  // channel's unwritten bytes are dropped and the channel is closed.
  static constexpr int kEndingWaitMs = 250;
  void limitWaits() { limited_ = true; }

 private:
  int readFrom(FileChannel& ch);
  int readKeyboard(FileChannel& ch);
  // Refills an input buffer from the system; false when the read delivered no byte.
  bool refill(FileChannel& ch);
  void writeTo(int channel, FileChannel& ch, uint8_t byte);
  void flushRecord(int channel, FileChannel& ch);
  [[noreturn]] void failShortWrite(int channel, FileChannel& ch);
  // Writes whole blocks for writeBulk; the failure it met, if any.
  BulkWrite writeBlocks(FileChannel& ch, const uint8_t* data, size_t length, size_t firstTrigger);
  void release(int channel);
  void openDevice(Device device, int channel, int mode);
  void openDisk(const ResolvedName& name, int channel, int mode);
  int openDiskInput(const HostPath& host);
  int openDiskOutput(const HostPath& host);
  // Takes the record's room and enters it in the table; closes `handle` if there is no room.
  void install(int channel, std::unique_ptr<FileChannel> ch);
  // A refused read, write or close: 70, 57 on a device's error, else 75.
  [[noreturn]] void failIo(const FileChannel* ch, int error);
  // A wait cut short by a signal: the run's requests are taken (a break or
  // an end throws BreakEnd) and the caller makes its call again. Another
  // thread is only ever interrupted when the run is to end.
  void takeInterruption();
  template <class Call>
  IoResult untilDone(Call call);
  // A write of `count` bytes, bounded in time at the end of a break;
  // `cut` when a signal cut it short (it may have stored some bytes).
  struct Wrote {
    IoResult result;
    bool cut = false;
  };
  Wrote writeWaiting(const FileChannel& ch, const uint8_t* data, size_t count);

  FileSystem& fs_;
  StringPool& pool_;
  ConsoleOut& console_;
  Keyboard& keyboard_;
  std::unique_ptr<FileChannel> channels_[256];
  int current_ = 0;
  bool limited_ = false;
};

}  // namespace logsift
