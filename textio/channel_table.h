// The numbered file channels: opening names for input or output by the
// opening rules (the name-to-device step, the channel number, the modes
// the devices allow, a path open twice), the fixed-length read, the end
// test and item selection, output selection, the byte level on the
// current channel, closing one channel or all. What a channel reads and
// writes goes through the record reader and writer beneath it
// (textio/record_reader.h, textio/record_writer.h).
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/file_system.h"
#include "platform/keyboard.h"
#include "textio/channel_failures.h"
#include "textio/channel_waits.h"
#include "textio/file_channel.h"
#include "textio/text_string.h"

namespace logsift {

class ConsoleOut;

// Threads: one at a time, the run's thread or, while it holds the output,
// the fast scan's writer thread (scan/fast/block_output.h); meanwhile the
// run's thread may still read a stream's log through channel 1's reader
// (RecordReader::Requests::ToCaller), which touches nothing else here.
class ChannelTable {
 public:
  static constexpr int kEndOfData = RecordReader::kEndOfData;
  static constexpr int kEndingWaitMs = ChannelWaits::kEndingWaitMs;

  ChannelTable(FileSystem& fs, StringPool& pool, ConsoleOut& console, Keyboard& keyboard);
  ~ChannelTable();

  void open(Str name, int channel, int mode, Reading reading = Reading::AsStored);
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

  // The scan's faces. A disk file read or written through its 512-byte
  // buffer (`isBufferedDisk`) is read by its reader's bulk and at-offset
  // faces and written by `writeBulk`; they keep every rule of the byte
  // level: the same data, end of data, columns, file bytes and failures,
  // only fewer requests to the system.
  //
  // Their failure contract: a bulk face raises no failure itself. It hands
  // the failure back with what it did before it, the channel left as the
  // byte level leaves it at that failure, and the caller raises it with
  // `raise` where the byte level would have met it, once it has done with
  // the bytes before it. A break taken while a call waits is thrown as
  // anywhere else.
  bool isBufferedDisk(int channel) const;
  RecordReader* reader(int channel);

  using BulkFailure = ChannelFailure;
  using BulkWrite = RecordWriter::BulkWrite;
  // Stores bytes on an output channel as writeByte would (RecordWriter::putBulk).
  BulkWrite writeBulk(int channel, std::span<const uint8_t> bytes);
  // Raises the failure as the byte level raises it: the refusal's number
  // (70, 57, 75), or for a file that took no more 61 (57 on a device) with
  // the channel closed at once.
  [[noreturn]] void raise(int channel, const BulkFailure& failure);

  FileChannel* find(int channel);
  const FileChannel* find(int channel) const;

  // The run ends on a break: from now on a write that waits gets
  // kEndingWaitMs for its file to take a byte; when it takes none, the
  // channel's unwritten bytes are dropped and the channel is closed.
  void limitWaits() { waits_.limit(); }

 private:
  void openDevice(Device device, int channel, int mode);
  void openDisk(const ResolvedName& name, int channel, int mode, Reading reading);
  int openDiskInput(const HostPath& host);
  int openDiskOutput(const HostPath& host);
  // 55 when `identity` is the file of an open channel; `fd` is closed then.
  void refuseOpenFile(int fd, const FileIdentity& identity);
  // Takes the record's room and enters it in the table; closes its descriptor if there is no room.
  void install(int channel, std::unique_ptr<FileChannel> ch);
  void release(int channel);
  int readFrom(FileChannel& ch);
  int readKeyboard(KeyboardInput& keys);
  void writeTo(int channel, FileChannel& ch, uint8_t byte);
  [[noreturn]] void raiseOn(int channel, FileChannel& ch, const ChannelFailure& failure);

  FileSystem& fs_;
  StringPool& pool_;
  ConsoleOut& console_;
  Keyboard& keyboard_;
  ChannelWaits waits_;
  std::unique_ptr<FileChannel> channels_[256];
  int current_ = 0;
};

}  // namespace logsift
