/*
 * Passes file operations on to a real file system and, on the way, refuses, shortens or holds up
 * the ones a test has picked out by path suffix. A test first queues its faults, disk budgets,
 * read ends, cuts and arrivals; an operation then finds its descriptor's path, settles how much
 * the queued rules allow, calls the real system for that much and logs the outcome in calls_,
 * which the counting queries read. Operations on descriptors hold mutex_ while they use this
 * shared state, and the lookups they share expect it to be held already.
 */
#include "rig/fault_file_system.h"

#include <unistd.h>

#include <algorithm>
#include <new>
#include <system_error>

#include "base/statement_line.h"

namespace logsift::testing {

namespace {

constexpr long kPageBytes = 4096;

}  // namespace

// An empty suffix matches every path, so a rule or a count given one covers all files.
bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The 0 is the number of matching calls seen so far, so a fault's nth counts from the moment it is
// added, not from the first call on the file.
void FaultFileSystem::add(Fault fault) { faults_.push_back(ActiveFault{std::move(fault), 0}); }

// The -1 is the stored count: below 0 the call is refused with the error, while 0 or more is the
// most bytes it may move.
void FaultFileSystem::failNth(FsOp op, int nth, int error, std::string pathSuffix) {
  add(Fault{op, std::move(pathSuffix), nth, 1, error, -1});
}

void FaultFileSystem::shortWriteNth(int nth, long stored, std::string pathSuffix) {
  add(Fault{FsOp::Write, std::move(pathSuffix), nth, 1, 0, stored});
}

void FaultFileSystem::diskFullAfter(long bytes, std::string pathSuffix) {
  budgets_.push_back(Budget{std::move(pathSuffix), bytes});
}

void FaultFileSystem::failReadsFrom(long byte, std::string pathSuffix) {
  add(Fault{FsOp::Read, std::move(pathSuffix), 1, 0, EIO, -1, byte});
}

// Unlike failReadsFrom, which refuses a whole read that would pass the byte, this delivers what
// lies before it first. With byte 1500, a read of 4096 from 0 gives 1500 bytes and the next one
// fails.
void FaultFileSystem::failStreamAt(long byte, std::string pathSuffix) {
  Fault f{FsOp::Read, std::move(pathSuffix), 1, 0, EIO, -1, byte};
  f.stopsAtByte = true;
  add(std::move(f));
}

void FaultFileSystem::failWritesFrom(long byte, std::string pathSuffix) {
  add(Fault{FsOp::Write, std::move(pathSuffix), 1, 0, EIO, -1, byte});
}

void FaultFileSystem::failWritesFromPastPageEdge(long byte, std::string pathSuffix) {
  Fault f{FsOp::Write, std::move(pathSuffix), 1, 0, EIO, -1, byte};
  f.toPageEdge = true;
  add(std::move(f));
}

void FaultFileSystem::limitReads(long bytes, std::string pathSuffix) {
  add(Fault{FsOp::Read, std::move(pathSuffix), 1, 0, 0, bytes});
}

// The stored number is a fixed file position and is never drawn down, unlike a disk budget.
void FaultFileSystem::endReadsAt(long byte, std::string pathSuffix) {
  readEnds_.push_back(Budget{std::move(pathSuffix), byte});
}

long FaultFileSystem::readableAt(const std::string& path, long at, size_t count) const {
  long most = static_cast<long>(count);
  for (const Budget& end : readEnds_)
    if (endsWith(path, end.pathSuffix)) most = std::min(most, end.left - at);
  return most;
}

void FaultFileSystem::cutBeforeFirstReadAt(long bytes, std::string pathSuffix) {
  cuts_.push_back(Cut{std::move(pathSuffix), bytes, false});
}

void FaultFileSystem::markCharDevice(std::string pathSuffix) { charDevices_.push_back(std::move(pathSuffix)); }

void FaultFileSystem::readAsStream(std::string pathSuffix) { streams_.push_back(std::move(pathSuffix)); }

// The arrivals are file positions in rising order, not sizes of parts. The suffix is copied into
// streams_ before it is moved into arrivals_; the other order would mark an empty suffix, and so
// every file, as a stream.
void FaultFileSystem::arriveInParts(std::vector<long> arrivals, std::string pathSuffix,
                                    std::function<void(long arrived)> waiting) {
  streams_.push_back(pathSuffix);
  arrivals_.push_back(Arrivals{std::move(pathSuffix), std::move(arrivals), 0, std::move(waiting)});
}

FaultFileSystem::Arrivals* FaultFileSystem::arrivalsOf(const std::string& path) {
  for (Arrivals& a : arrivals_)
    if (endsWith(path, a.pathSuffix)) return &a;
  return nullptr;
}

bool FaultFileSystem::isStream(const std::string& path) const {
  return std::any_of(streams_.begin(), streams_.end(), [&](const std::string& s) { return endsWith(path, s); });
}

bool FaultFileSystem::canReadAt(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  return !isStream(pathOf(fd)) && real_.canReadAt(fd);
}

// Not ready means that the descriptor has used up what has arrived while a further part is listed.
// Asking does not move on to that part; a read does.
bool FaultFileSystem::readReady(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Arrivals* a = arrivalsOf(pathOf(fd)))
    if (a->next < a->parts.size() && positionOf(fd) >= a->parts[a->next]) return false;
  return real_.readReady(fd);
}

int FaultFileSystem::countOf(FsOp op, std::string_view pathSuffix) const {
  return static_cast<int>(std::count_if(calls_.begin(), calls_.end(), [&](const FsCall& c) {
    return c.op == op && endsWith(c.path, pathSuffix);
  }));
}

// Gives the sizes asked for, not those stored, and includes refused writes.
std::vector<long> FaultFileSystem::writesTo(std::string_view pathSuffix) const {
  std::vector<long> counts;
  for (const FsCall& c : calls_)
    if (c.op == FsOp::Write && endsWith(c.path, pathSuffix)) counts.push_back(static_cast<long>(c.count));
  return counts;
}

// `reach` is the offset just past the call's last byte. With fromByte 1500, a 512-byte call at 512
// reaches 1024 and passes uncounted, while one at 1024 reaches 1536 and matches.
const Fault* FaultFileSystem::faultFor(FsOp op, const std::string& path, long reach) {
  const Fault* taken = nullptr;
  for (ActiveFault& a : faults_) {
    if (a.fault.op != op || !endsWith(path, a.fault.pathSuffix)) continue;
    if (a.fault.fromByte >= 0 && reach <= a.fault.fromByte) continue;
    // Each matching fault counts the call, even when an earlier one is already taken, so that
    // their nth values refer to the same sequence of calls; the first one added wins. With nth 2
    // and times 1 just the second call is hit, and times 0 hits from nth on without end.
    int n = ++a.seen;
    bool hit = n >= a.fault.nth && (a.fault.times == 0 || n < a.fault.nth + a.fault.times);
    if (hit && taken == nullptr) taken = &a.fault;
  }
  // These leave as exceptions in place of a result, before the call is logged.
  if (taken != nullptr && taken->raise == Fault::Raise::OutOfMemory) throw std::bad_alloc();
  if (taken != nullptr && taken->raise == Fault::Raise::NoThread)
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread");
  return taken;
}

std::string FaultFileSystem::pathOf(int fd) const {
  auto it = paths_.find(fd);
  return it == paths_.end() ? std::string() : it->second;
}

IoResult FaultFileSystem::record(FsOp op, const std::string& path, int fd, size_t count, IoResult result) {
  calls_.push_back(FsCall{op, path, fd, count, result, currentLine()});
  return result;
}

// The position counts bytes moved through this descriptor since its open, and must be reset here
// because the system reuses descriptor numbers.
IoResult FaultFileSystem::opened(FsOp op, const std::string& path, IoResult result) {
  if (result.error == 0) {
    paths_[static_cast<int>(result.value)] = path;
    positions_[static_cast<int>(result.value)] = 0;
  }
  return record(op, path, static_cast<int>(result.value), 0, result);
}

// The fault is looked up before the real open runs, so a refused create or open leaves the disk
// untouched.
template <class Open>
IoResult FaultFileSystem::openThrough(FsOp op, const std::string& path, Open open) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (const Fault* f = faultFor(op, path)) return record(op, path, -1, 0, {-1, f->error});
  return opened(op, path, open());
}

IoResult FaultFileSystem::openRead(const std::string& path) {
  return openThrough(FsOp::OpenRead, path, [&] { return real_.openRead(path); });
}

IoResult FaultFileSystem::openWrite(const std::string& path) {
  return openThrough(FsOp::OpenWrite, path, [&] { return real_.openWrite(path); });
}

IoResult FaultFileSystem::create(const std::string& path) {
  return openThrough(FsOp::Create, path, [&] { return real_.create(path); });
}

IoResult FaultFileSystem::openAppend(const std::string& path) {
  return openThrough(FsOp::OpenAppend, path, [&] { return real_.openAppend(path); });
}

IoResult FaultFileSystem::read(int fd, void* buffer, size_t count) {
  std::unique_lock<std::mutex> lock(mutex_);
  std::string path = pathOf(fd);
  size_t most = count;
  if (Arrivals* a = arrivalsOf(path)) {
    if (a->next < a->parts.size() && positionOf(fd) >= a->parts[a->next]) {
      long arrived = a->parts[a->next++];
      // The callback runs without the lock, so it may use this file system itself; holding mutex_
      // here would deadlock. It must leave arrivals_ alone, since `a` points into it and is used
      // again below.
      lock.unlock();
      a->waiting(arrived);
      lock.lock();
    }
    // With arrivals 10 and 25, a read at 0 gets at most 10 bytes. The read at 10 first calls
    // waiting(10) and then gets at most 15. Once the last part is passed there is no limit.
    if (a->next < a->parts.size()) most = static_cast<size_t>(std::max(0L, a->parts[a->next] - positionOf(fd)));
    most = std::min(most, count);
  }
  long& position = positionOf(fd);
  if (const Fault* f = faultFor(FsOp::Read, path, position + static_cast<long>(count))) {
    if (f->stopsAtByte && position < f->fromByte) {
      most = std::min(most, static_cast<size_t>(f->fromByte - position));
    } else if (f->stored < 0) {
      return record(FsOp::Read, path, fd, count, {-1, f->error});
    } else {
      most = std::min(most, static_cast<size_t>(f->stored));
    }
  }
  // A read that crosses a read end is shortened to it, and one that starts there fails. With an
  // end at 1000, a read of 512 at 900 gives 100 bytes. The test on `most` lets a read of zero
  // bytes through.
  long readable = readableAt(path, position, most);
  if (readable <= 0 && most > 0) return record(FsOp::Read, path, fd, count, {-1, EIO});
  most = std::min(most, static_cast<size_t>(readable));
  IoResult result = real_.read(fd, buffer, most);
  if (result.error == 0) position += result.value;
  return record(FsOp::Read, path, fd, count, result);
}

// Works from the offset it is given and leaves the descriptor's position as it was.
IoResult FaultFileSystem::readAt(int fd, void* buffer, size_t count, uint64_t offset) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string path = pathOf(fd);
  for (Cut& c : cuts_) {
    if (c.done || !endsWith(path, c.pathSuffix)) continue;
    // Marked before the truncation, so the real file is cut once, ahead of the first positioned
    // read, and later reads see the shorter file.
    c.done = true;
    if (::truncate(path.c_str(), c.bytes) != 0) return record(FsOp::Read, path, fd, count, {-1, errno});
  }
  size_t most = count;
  if (const Fault* f = faultFor(FsOp::Read, path, static_cast<long>(offset + count))) {
    if (f->stored < 0) return record(FsOp::Read, path, fd, count, {-1, f->error});
    most = std::min(count, static_cast<size_t>(f->stored));
  }
  long readable = readableAt(path, static_cast<long>(offset), most);
  if (readable <= 0 && most > 0) return record(FsOp::Read, path, fd, count, {-1, EIO});
  most = std::min(most, static_cast<size_t>(readable));
  return record(FsOp::Read, path, fd, count, real_.readAt(fd, buffer, most, offset));
}

IoResult FaultFileSystem::write(int fd, const void* buffer, size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string path = pathOf(fd);
  long& position = positionOf(fd);
  size_t allowed = count;
  int error = 0;
  if (const Fault* f = faultFor(FsOp::Write, path, position + static_cast<long>(count))) {
    // The page edge at or below the failing byte. For byte 300100 it is 299008, so a write of
    // 65536 at 262144 stores 36864, and the next one, starting at the edge, may store nothing and
    // gets the error.
    long edge = f->fromByte / kPageBytes * kPageBytes;
    long most = f->toPageEdge ? std::max(0L, edge - position) : f->stored;
    allowed = most < 0 ? 0 : std::min(count, static_cast<size_t>(most));
    // A short write carries no error of its own. With a stored count of 0 and error 0, the caller
    // sees a write that succeeded and took nothing.
    error = most < 0 ? f->error : (allowed == 0 ? f->error : 0);
  }
  for (Budget& b : budgets_) {
    if (!endsWith(path, b.pathSuffix)) continue;
    size_t fits = std::min(allowed, static_cast<size_t>(std::max(0L, b.left)));
    // No space is reported just when nothing fits; a partial fit is a short write. With 700 bytes
    // of room, writes of 512 store 512, then 188, then fail.
    if (fits < allowed && fits == 0 && error == 0) error = ENOSPC;
    allowed = fits;
  }
  IoResult result{0, 0};
  if (allowed > 0) result = real_.write(fd, buffer, allowed);
  if (result.error == 0) {
    position += result.value;
    // Budgets are charged with what the real system stored, not with what was asked, so a short
    // write uses up no more than its own bytes.
    for (Budget& b : budgets_)
      if (endsWith(path, b.pathSuffix)) b.left -= result.value;
    if (result.value == 0 && error != 0) result = IoResult{-1, error};
  }
  return record(FsOp::Write, path, fd, count, result);
}

IoResult FaultFileSystem::truncateHere(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string path = pathOf(fd);
  if (const Fault* f = faultFor(FsOp::Truncate, path)) return record(FsOp::Truncate, path, fd, 0, {-1, f->error});
  return record(FsOp::Truncate, path, fd, 0, real_.truncateHere(fd));
}

IoResult FaultFileSystem::close(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The path is fetched before its entry goes, because the fault lookup and the log still need it.
  std::string path = pathOf(fd);
  paths_.erase(fd);
  positions_.erase(fd);
  IoResult result = real_.close(fd);
  // A refused close still frees the descriptor, as on Linux.
  if (const Fault* f = faultFor(FsOp::Close, path)) result = IoResult{-1, f->error};
  return record(FsOp::Close, path, fd, 0, result);
}

// A mark changes this answer alone; the file beneath stays an ordinary one, so a test can read
// back what was written to it.
bool FaultFileSystem::isCharDevice(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string path = pathOf(fd);
  for (const std::string& suffix : charDevices_)
    if (endsWith(path, suffix)) return true;
  return real_.isCharDevice(fd);
}

IoResult FaultFileSystem::setRaw(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string path = pathOf(fd);
  if (const Fault* f = faultFor(FsOp::SetRaw, path)) return record(FsOp::SetRaw, path, fd, 0, {-1, f->error});
  return record(FsOp::SetRaw, path, fd, 0, real_.setRaw(fd));
}

IoResult FaultFileSystem::listDirectory(const std::string& path, std::vector<std::string>& names) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (const Fault* f = faultFor(FsOp::ListDirectory, path)) {
    // Cleared so that a caller reusing its vector does not take the names of an earlier listing
    // for this one's.
    names.clear();
    return record(FsOp::ListDirectory, path, -1, 0, {-1, f->error});
  }
  return record(FsOp::ListDirectory, path, -1, 0, real_.listDirectory(path, names));
}

std::string FaultFileSystem::currentDirectory() {
  return currentDirectory_ ? *currentDirectory_ : real_.currentDirectory();
}

}  // namespace logsift::testing
