// Opening a name on a channel: the name-to-device step, the checks in
// their order, the devices' modes, and the system's opens with their
// refusals; the record beneath is a reader or a writer on the file, or
// one of the devices.
#include "base/fatal_error.h"
#include "platform/printer_spool.h"
#include "textio/channel_table.h"
#include "textio/decompressing_source.h"

namespace logsift {

namespace {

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

void ChannelTable::open(Str name, int channel, int mode, Reading reading) {
  std::string typed = toStdString(pool_, name);
  releaseIfTemp(pool_, name);
  if (typed.empty()) fail(kBadFileNameOrNumber);
  ResolvedName resolved = resolveName(typed, fs_.currentDirectory());
  if (channel < 1 || channel > 255) fail(kBadFileNameOrNumber);
  if (channels_[channel]) fail(kFileAlreadyOpen);
  if (resolved.device != Device::Disk) {
    openDevice(resolved.device, channel, mode);
  } else {
    openDisk(resolved, channel, mode, reading);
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
  ch->mode = static_cast<ChannelMode>(mode);
  ch->device = device;
  if (device == Device::Kybd) {
    ch->kind.emplace<KeyboardInput>();
  } else if (device == Device::Scrn || device == Device::Cons) {
    ch->kind.emplace<ScreenOutput>();
  } else {
    ch->hostPath = printerSpoolPath(printerPort(device));
    IoResult spool = waits_.untilDone([&] { return fs_.openAppend(ch->hostPath); });
    if (spool.error != 0) fail(kDeviceUnavailable);  // the printer cannot be reached
    ch->handle = static_cast<int>(spool.value);
    ch->identity = fs_.identify(ch->handle);
    ch->kind.emplace<RecordWriter>(fs_, ch->handle, Medium::CharDevice, false, waits_);
  }
  install(channel, std::move(ch));
}

int ChannelTable::openDiskInput(const HostPath& host) {
  if (host.parentMissing) fail(kPathNotFound);
  IoResult opened = waits_.untilDone([&] { return openForReading(fs_, host.path); });
  if (opened.error != 0) failOpenInput(opened.error);
  return static_cast<int>(opened.value);
}

int ChannelTable::openDiskOutput(const HostPath& host) {
  if (host.parentMissing) fail(kPathNotFound);
  auto openWrite = [&] { return waits_.untilDone([&] { return fs_.openWrite(host.path); }); };
  IoResult opened = openWrite();
  if (opened.error != 0 && classifyError(opened.error) == IoFailure::NoSuchFile) {
    IoResult created = waits_.untilDone([&] { return fs_.create(host.path); });
    if (created.error != 0) failOpenOutput(created.error, true);
    fs_.close(static_cast<int>(created.value));
    opened = openWrite();
  }
  if (opened.error != 0) failOpenOutput(opened.error, false);
  return static_cast<int>(opened.value);
}

// An output is never a file open on a channel, whatever name reached it
// (a link, symbolic or hard): its first write would cut that file. The
// output's file is untouched until then, so refusing it here leaves both
// as they are. FIFOs and devices pass, as their names do.
void ChannelTable::refuseOpenFile(int fd, const FileIdentity& identity) {
  for (const auto& other : channels_) {
    if (other && other->identity.sameFileAs(identity)) {
      fs_.close(fd);
      fail(kFileAlreadyOpen);
    }
  }
}

void ChannelTable::openDisk(const ResolvedName& name, int channel, int mode, Reading reading) {
  HostPath host = findOnHost(fs_, name);
  std::string compared = upperAscii(host.path);
  if (mode == kModeOutput) {
    for (const auto& other : channels_)
      if (other && other->device == Device::Disk && other->path == compared) fail(kFileAlreadyOpen);
  }
  int fd = mode == kModeInput ? openDiskInput(host) : openDiskOutput(host);
  FileIdentity identity = fs_.identify(fd);
  if (mode == kModeOutput && identity.kind == FileIdentity::Kind::Regular) refuseOpenFile(fd, identity);
  std::unique_ptr<FileChannel> ch;
  Medium medium = fs_.isCharDevice(fd) ? Medium::CharDevice : Medium::DiskFile;
  try {
    ch = std::make_unique<FileChannel>();
    ch->path = std::move(compared);
    ch->hostPath = host.path;
    ch->identity = identity;
    if (mode == kModeInput) {
      std::unique_ptr<RecordSource> source;
      if (fs_.canReadAt(fd)) {
        source = std::make_unique<PlainFileSource>(fs_, fd);
      } else {
        source = std::make_unique<StreamSource>(fs_, fd);
      }
      // A device gives its bytes as they come.
      if (reading == Reading::Decompressed && medium == Medium::DiskFile) {
        source = std::make_unique<DecompressingSource>(std::move(source));
      }
      ch->kind.emplace<RecordReader>(std::move(source), medium, waits_);
    } else {
      ch->kind.emplace<RecordWriter>(fs_, fd, medium, medium == Medium::DiskFile, waits_);
    }
  } catch (...) {  // no memory for the record: the file is left as it was
    fs_.close(fd);
    throw;
  }
  ch->mode = static_cast<ChannelMode>(mode);
  ch->handle = fd;
  if (medium == Medium::CharDevice && fs_.setRaw(fd).error != 0) {
    fs_.close(fd);
    fail(kDeviceIoError);
  }
  install(channel, std::move(ch));
}

}  // namespace logsift
