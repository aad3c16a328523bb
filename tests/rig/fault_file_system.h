// A file system for tests: it passes every call to another one (the disk
// by default, or a MemoryFileSystem) and refuses chosen calls, makes reads
// and writes short, runs out of room, fails from a byte of a file on, or
// raises the exhaustion of memory or threads, so that every failure of the
// file layer can be had without root and without a full disk. It also
// keeps a log of the calls.
#pragma once
#include <cerrno>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace logsift::testing {

enum class FsOp : uint8_t {
  OpenRead,
  OpenWrite,
  Create,
  OpenAppend,
  Read,
  Write,
  Truncate,
  Close,
  SetRaw,
  ListDirectory,
};

// One call as it passed through.
struct FsCall {
  FsOp op;
  std::string path;  // the path named, or the one the descriptor was opened from
  int fd = -1;
  size_t count = 0;  // bytes asked for by a read or a write
  IoResult result;
  uint16_t line = 0;  // the statement line current at the call
};

// From the `nth` matching call on (counted from 1), `times` calls (0: all
// that follow) are refused with `error`. For a write, `stored` >= 0 makes
// the call store that many bytes (at most what was asked) and report
// them, a short write; with `stored` 0 and an error the write stores
// nothing and reports the error. For a read, `stored` >= 0 makes the call
// deliver at most that many bytes, as a pipe or a slow device does.
// With `fromByte` >= 0 only reads and writes that reach past that byte of
// the file match: a read or write from the descriptor's position (what it
// read or wrote since its open) or a read at an offset, of the count asked.
// With `raise`, the call that the fault takes throws instead of being made.
// With `fromByte` and `toPageEdge`, a write that starts before the last
// 4 KiB page edge at or below that byte stores up to the edge and reports
// a short write; one from the edge on fails with `error`.
struct Fault {
  enum class Raise : uint8_t { Nothing, OutOfMemory, NoThread };
  FsOp op = FsOp::Write;
  std::string pathSuffix;  // matches paths ending in it; empty: every path
  int nth = 1;
  int times = 1;
  int error = EIO;
  long stored = -1;
  long fromByte = -1;
  Raise raise = Raise::Nothing;
  bool toPageEdge = false;
  // With `fromByte`: a read stops short of that byte, and one from it on is refused.
  bool stopsAtByte = false;
};

class FaultFileSystem final : public FileSystem {
 public:
  explicit FaultFileSystem(FileSystem& real = posixFileSystem()) : real_(real) {}

  void add(Fault fault);
  void failNth(FsOp op, int nth, int error, std::string pathSuffix = {});
  void shortWriteNth(int nth, long stored, std::string pathSuffix = {});
  // Matching files may grow by `bytes` more in all; a write beyond that
  // stores what still fits, and once nothing fits fails with ENOSPC.
  void diskFullAfter(long bytes, std::string pathSuffix = {});
  // Reads of matching files that reach past `byte` fail with EIO.
  void failReadsFrom(long byte, std::string pathSuffix);
  // Writes to matching files that reach past `byte` fail with EIO and store nothing.
  void failWritesFrom(long byte, std::string pathSuffix);
  // The same as the kernel has it over a FUSE file system that refuses
  // from `byte` on: a write that reaches past it is first taken short at
  // the page edge below it, and from the edge on fails with EIO.
  void failWritesFromPastPageEdge(long byte, std::string pathSuffix);
  // A matching file fails as a stream does at a point of its data (a
  // decompressor at a damaged block), whatever a read asks: reads deliver
  // no byte from `byte` on, and one made there is refused with EIO.
  void failStreamAt(long byte, std::string pathSuffix);
  // Every read of a matching file delivers at most `bytes`.
  void limitReads(long bytes, std::string pathSuffix);
  // Reads of matching files deliver the bytes before `byte` and fail with
  // EIO from it on: the file's data can be read up to there, exactly, and
  // not beyond, as a compressed log damaged there reads.
  void endReadsAt(long byte, std::string pathSuffix);
  // Just before the first read at an offset of a matching file on the disk,
  // the file is cut to `bytes`, as a log rotated by truncation is under a
  // running scan.
  void cutBeforeFirstReadAt(long bytes, std::string pathSuffix);
  // Descriptors opened from a matching path report a character device.
  void markCharDevice(std::string pathSuffix);
  // Matching files are read as a stream (a pipe, a FIFO): in order only,
  // their bytes all there.
  void readAsStream(std::string pathSuffix);
  // A matching file is read as a live log arrives: a stream whose length
  // after each part is the next of `arrivals` (strictly ascending), then the whole
  // file. A read delivers no byte that has not arrived, `readReady` tells
  // whether one is there, and a read made once every byte that has arrived
  // is read (one that waits for the log's writer) first calls
  // `waiting(arrived)`, without the lock; then the next part arrives.
  void arriveInParts(std::vector<long> arrivals, std::string pathSuffix, std::function<void(long arrived)> waiting);
  // The working directory as reported; nullopt: the real one.
  void setCurrentDirectory(std::optional<std::string> directory) { currentDirectory_ = std::move(directory); }

  const std::vector<FsCall>& calls() const { return calls_; }
  int countOf(FsOp op, std::string_view pathSuffix = {}) const;
  // The byte counts of the writes to matching paths, in order.
  std::vector<long> writesTo(std::string_view pathSuffix) const;

  IoResult openRead(const std::string& path) override;
  IoResult openWrite(const std::string& path) override;
  IoResult create(const std::string& path) override;
  IoResult openAppend(const std::string& path) override;
  IoResult read(int fd, void* buffer, size_t count) override;
  // Reads at an offset pass for reads (FsOp::Read): the same faults take them.
  bool canReadAt(int fd) override;
  bool readReady(int fd) override;
  IoResult readAt(int fd, void* buffer, size_t count, uint64_t offset) override;
  IoResult write(int fd, const void* buffer, size_t count) override;
  IoResult truncateHere(int fd) override;
  IoResult close(int fd) override;
  bool isCharDevice(int fd) override;
  FileIdentity identify(int fd) override { return real_.identify(fd); }
  IoResult setRaw(int fd) override;
  bool isDirectory(const std::string& path) override { return real_.isDirectory(path); }
  IoResult listDirectory(const std::string& path, std::vector<std::string>& names) override;
  std::string currentDirectory() override;

 private:
  struct ActiveFault {
    Fault fault;
    int seen = 0;
  };
  struct Budget {
    std::string pathSuffix;
    long left = 0;
  };

  // The fault that takes this call, if any; counts the call for every
  // matching fault. `reach` is the byte the call reaches up to, for faults
  // from a byte on; it throws for a fault that raises.
  const Fault* faultFor(FsOp op, const std::string& path, long reach = -1);
  // How much of a read of `count` from `at` a read end lets through; -1 for none.
  long readableAt(const std::string& path, long at, size_t count) const;
  // The descriptor's position: what it read or wrote since its open.
  long& positionOf(int fd) { return positions_[fd]; }
  std::string pathOf(int fd) const;
  IoResult record(FsOp op, const std::string& path, int fd, size_t count, IoResult result);
  IoResult opened(FsOp op, const std::string& path, IoResult result);
  // An open refused by a fault, or done by `open` on the real file system.
  template <class Open>
  IoResult openThrough(FsOp op, const std::string& path, Open open);

  // The scan reads the log on one thread while another writes the extract.
  std::mutex mutex_;
  FileSystem& real_;
  std::vector<ActiveFault> faults_;
  std::vector<Budget> budgets_;
  std::vector<Budget> readEnds_;  // `left`: the byte reads end at
  std::vector<std::string> charDevices_;
  struct Cut {
    std::string pathSuffix;
    long bytes = 0;
    bool done = false;
  };
  std::vector<Cut> cuts_;
  std::vector<std::string> streams_;
  struct Arrivals {
    std::string pathSuffix;
    std::vector<long> parts;
    size_t next = 0;  // the part that arrives next; the ones before it have
    std::function<void(long)> waiting;
  };
  std::vector<Arrivals> arrivals_;
  Arrivals* arrivalsOf(const std::string& path);
  bool isStream(const std::string& path) const;
  std::map<int, std::string> paths_;
  std::map<int, long> positions_;
  std::vector<FsCall> calls_;
  std::optional<std::string> currentDirectory_;
};

bool endsWith(std::string_view text, std::string_view suffix);

}  // namespace logsift::testing
