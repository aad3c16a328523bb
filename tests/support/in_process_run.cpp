/*
 * Runs logsift inside the test process and returns its standard output, extract and summary. The
 * run gets a fixed date and a file system that forwards to the POSIX one, but marks the log and
 * the extract when they are opened and applies the requested faults to their descriptors. A mutex
 * guards the descriptor table, since several threads read and write during a run.
 */
#include "support/in_process_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "platform/clock.h"
#include "platform/file_system.h"

namespace logsift::testing {

namespace {

class FixedClock final : public Clock {
 public:
  CalendarDate today() override { return {1998, 7, 14}; }
};

// Only s is folded to upper case, so tail must be given in capitals: "run.out" matches ".OUT", but
// no name matches ".out".
bool endsWithNoCase(const std::string& s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i) {
    char c = s[s.size() - tail.size() + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != tail[i]) return false;
  }
  return true;
}

// The POSIX file system seen from the scratch directory, with faults.
class ScratchFileSystem final : public FileSystem {
 public:
  ScratchFileSystem(std::string dir, std::string logName, const Faults& faults)
      : dir_(std::move(dir)), logName_(std::move(logName)), faults_(faults) {}

  IoResult openRead(const std::string& path) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return track(path, real().openRead(path));
  }
  IoResult openWrite(const std::string& path) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return track(path, real().openWrite(path));
  }
  // Neither create nor openAppend records its descriptor, so faults reach only files opened
  // through openRead or openWrite.
  IoResult create(const std::string& path) override { return real().create(path); }
  IoResult openAppend(const std::string& path) override { return real().openAppend(path); }
  IoResult read(int fd, void* buffer, size_t count) override {
    // Held through the real read as well, so that a close on another thread cannot invalidate the
    // iterator before the offset is updated.
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = files_.find(fd);
    if (it != files_.end() && it->second.isLog) {
      // The cut comes before the failure check, so the two faults combine: with a limit of 100 and
      // a failure at 250, full reads at offsets 0 and 100 succeed, and the one at 200 would reach
      // 300 and fails.
      if (faults_.readLimit > 0) count = std::min(count, faults_.readLimit);
      if (faults_.readFailsAt >= 0 && it->second.offset + static_cast<long>(count) > faults_.readFailsAt)
        return IoResult{-1, EIO};
      IoResult r = real().read(fd, buffer, count);
      // Advances by the bytes delivered, not those asked for; an error or end of file leaves the
      // offset alone.
      if (r.value > 0) it->second.offset += r.value;
      return r;
    }
    return real().read(fd, buffer, count);
  }
  bool canReadAt(int fd) override { return real().canReadAt(fd); }
  IoResult readAt(int fd, void* buffer, size_t count, uint64_t offset) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = files_.find(fd);
    if (it != files_.end() && it->second.isLog) {
      if (faults_.readLimit > 0) count = std::min(count, faults_.readLimit);
      // A positioned read is judged by its own offset and does not move the tracked one, just as
      // it leaves the file position unchanged.
      if (faults_.readFailsAt >= 0 && static_cast<long>(offset + count) > faults_.readFailsAt) return IoResult{-1, EIO};
    }
    return real().readAt(fd, buffer, count, offset);
  }
  IoResult write(int fd, const void* buffer, size_t count) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = files_.find(fd);
    // Such a write is refused whole. With a limit of 1000 and 900 bytes written, 100 more still
    // fit exactly, while 200 fail and store nothing.
    if (it != files_.end() && it->second.isExtract && faults_.writeFailsAt >= 0 &&
        it->second.offset + static_cast<long>(count) > faults_.writeFailsAt)
      return IoResult{-1, EIO};
    if (it != files_.end() && it->second.isExtract && faults_.extractCapacity >= 0) {
      // A nearly full disk first gives a short write, then an error: with capacity 1000 and 900
      // bytes written, a write of 200 is cut to 100 and the next one gets ENOSPC.
      long room = std::max(0L, faults_.extractCapacity - it->second.offset);
      if (room == 0) return IoResult{-1, ENOSPC};
      count = std::min(count, static_cast<size_t>(room));
    }
    IoResult r = real().write(fd, buffer, count);
    if (it != files_.end() && r.value > 0) it->second.offset += r.value;
    return r;
  }
  IoResult truncateHere(int fd) override { return real().truncateHere(fd); }
  IoResult close(int fd) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Descriptor numbers are reused, so a stale entry would pass its faults on to an unrelated
    // file. Erasing and closing under one lock keeps another thread from tracking the reused
    // number in between.
    files_.erase(fd);
    return real().close(fd);
  }
  bool isCharDevice(int fd) override { return real().isCharDevice(fd); }
  IoResult setRaw(int fd) override { return real().setRaw(fd); }
  bool isDirectory(const std::string& path) override { return real().isDirectory(path); }
  IoResult listDirectory(const std::string& path, std::vector<std::string>& names) override {
    return real().listDirectory(path, names);
  }
  std::string currentDirectory() override { return dir_; }

 private:
  struct Open {
    bool isLog = false;
    bool isExtract = false;
    long offset = 0;
  };
  static FileSystem& real() { return posixFileSystem(); }
  IoResult track(const std::string& path, IoResult opened) {
    if (opened.error == 0) {
      Open o;
      // The log is matched by its exact full path, the extract by its ending in either case.
      o.isLog = path == dir_ + "/" + logName_;
      o.isExtract = endsWithNoCase(path, ".OUT");
      files_[static_cast<int>(opened.value)] = o;
    }
    return opened;
  }
  std::string dir_;
  std::string logName_;
  Faults faults_;
  std::mutex mutex_;  // the log is read on several threads while another writes the extract
  std::map<int, Open> files_;
};

}  // namespace

RunFiles runInProcess(std::string_view ini, std::string_view logName, std::string_view log, const ScanOptions& scan,
                      const Faults& faults, const std::function<void(const std::string&)>& beforeRun) {
  ScratchDir dir;
  dir.write("logsift.ini", ini);
  dir.write(logName, log);
  // The carriage return stands for the Enter key that ends the answer to the prompt.
  dir.write(".stdin", std::string(logName) + "\r");
  int in = ::open(dir.file(".stdin").c_str(), O_RDONLY);
  int out = ::open(dir.file(".stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ScratchFileSystem fs(dir.path(), std::string(logName), faults);
  FixedClock clock;
  RunSetup setup;
  setup.fileSystem = &fs;
  setup.clock = &clock;
  setup.inputFd = in;
  setup.outputFd = out;
  setup.scan = scan;
  // By now the output file exists and is empty, so the callback can open it or start watching it
  // before the run writes.
  if (beforeRun) beforeRun(dir.file(".stdout"));
  startAndRun(setup);
  ::close(in);
  ::close(out);
  // Drops a four-character extension: "app.log" gives "app", and so "app.out" and "app.sum". A
  // name shorter than four characters gives an empty stem.
  std::string stem(logName.substr(0, logName.size() >= 4 ? logName.size() - 4 : 0));
  return RunFiles{dir.read(".stdout"), dir.read(stem + ".out"), dir.read(stem + ".sum")};
}

}  // namespace logsift::testing
