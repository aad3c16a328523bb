/*
 * Hands out string room by next fit: a request tries the placement point, then searches upward to
 * top_, then from the bottom. Released pieces are only marked free; neighbours are merged later,
 * when a search passes over them. If the search fails, closed channel slots rejoin the pool and it
 * runs again, and only then does compaction slide the live pieces together. Live pieces carry no
 * size of their own, so each walk over the area depends on the owners' descriptors being right.
 */
#include "textio/string_pool.h"

#include <cstring>

#include "base/fatal_error.h"

namespace logsift {

namespace {
constexpr uint16_t kFreeMark = 0x8000;
}

// The first kMaxTemps descriptors belong to the temps, so addVariable hands out numbers from 20
// up.
StringPool::StringPool() : area_(kPoolSize, 0), descriptors_(kMaxTemps), tempInUse_(kMaxTemps, false) {
  markFree(0, kPoolSize);
}

OwnerId StringPool::addVariable() {
  descriptors_.push_back(Descriptor{});
  return static_cast<OwnerId>(descriptors_.size() - 1);
}

OwnerId StringPool::takeTemp() {
  for (int i = 0; i < kMaxTemps; ++i) {
    if (!tempInUse_[i]) {
      tempInUse_[i] = true;
      descriptors_[i] = Descriptor{};
      return static_cast<OwnerId>(i);
    }
  }
  fail(kStringFormulaTooComplex);
}

void StringPool::dropTemp(OwnerId temp) {
  release(temp);
  tempInUse_[temp] = false;
}

int StringPool::tempsInUse() const {
  int n = 0;
  for (bool used : tempInUse_) n += used ? 1 : 0;
  return n;
}

int StringPool::pieceSize(int offset) const {
  uint16_t head = static_cast<uint16_t>(area_[offset] | (area_[offset + 1] << 8));
  if (head & kFreeMark) return (head & 0x7FFF) * 2;
  // A live piece's size comes from its owner's length: 5 characters give 2 + 5 + 1 = 8 bytes.
  return roomFor(descriptors_[head].length);
}

bool StringPool::isFree(int offset) const { return (area_[offset + 1] & 0x80) != 0; }

void StringPool::markFree(int offset, int size) {
  uint16_t head = static_cast<uint16_t>(kFreeMark | (size / 2));
  area_[offset] = static_cast<uint8_t>(head & 0xFF);
  area_[offset + 1] = static_cast<uint8_t>(head >> 8);
}

void StringPool::markLive(int offset, OwnerId owner) {
  area_[offset] = static_cast<uint8_t>(owner & 0xFF);
  area_[offset + 1] = static_cast<uint8_t>(owner >> 8);
}

int StringPool::mergeFreeRun(int offset) {
  int size = 0;
  int at = offset;
  while (at < top_ && isFree(at)) {
    int piece = pieceSize(at);
    size += piece;
    at += piece;
  }
  // One head now covers the whole run; the old heads inside it are no longer piece starts.
  markFree(offset, size);
  // The placement point must stay on a piece boundary.
  if (placement_ > offset && placement_ < offset + size) placement_ = offset;
  return size;
}

bool StringPool::tryAt(int offset, OwnerId owner, int need) {
  if (offset >= top_ || !isFree(offset)) return false;
  int size = pieceSize(offset);
  if (size < need) return false;
  // Sizes are even, so any remainder has room for its 2-byte head: 20 free bytes with 8 needed
  // leave a free piece of 12.
  if (size > need) markFree(offset + need, size - need);
  markLive(offset, owner);
  descriptors_[owner].offset = static_cast<uint16_t>(offset);
  placement_ = offset + need;
  liveRoom_ += need;
  return true;
}

bool StringPool::walk(int from, int to, OwnerId owner, int need) {
  int at = from;
  while (at < to && at < top_) {
    if (isFree(at)) {
      int size = mergeFreeRun(at);
      if (size >= need) return tryAt(at, owner, need);
      at += size;
    } else {
      at += pieceSize(at);
    }
  }
  return false;
}

bool StringPool::place(OwnerId owner, int need) {
  if (tryAt(placement_, owner, need)) return true;
  if (walk(placement_, top_, owner, need)) return true;
  // This search can merge a free run that extends past the placement point, finding room the first
  // search saw only in part.
  return walk(0, placement_, owner, need);
}

// Free record slots at the low end of the record area go back to the
// pool, joined to its last piece.
bool StringPool::reclaimChannelRoom() {
  if (trailingFreeSlots_ == 0) return false;
  int room = reclaimableRoom();
  slotUsed_.resize(slotUsed_.size() - static_cast<size_t>(trailingFreeSlots_));
  trailingFreeSlots_ = 0;
  // The head is written at the old top_ before top_ moves, so the pool remains an unbroken
  // sequence of pieces.
  markFree(top_, room);
  top_ += room;
  return true;
}

void StringPool::countTrailingFreeSlots() {
  trailingFreeSlots_ = 0;
  // Later slots lie lower, so only unused ones at the vector's end border the pool: used, free,
  // free counts 2, or 1312 bytes.
  for (auto it = slotUsed_.rbegin(); it != slotUsed_.rend() && !*it; ++it) ++trailingFreeSlots_;
}

void StringPool::compact() {
  int to = 0;
  int at = 0;
  while (at < top_) {
    int size = pieceSize(at);
    if (!isFree(at)) {
      // The owner is read before the move, which may overlap and overwrite this head.
      OwnerId owner = static_cast<OwnerId>(area_[at] | (area_[at + 1] << 8));
      if (to != at) std::memmove(&area_[to], &area_[at], size);
      descriptors_[owner].offset = static_cast<uint16_t>(to);
      to += size;
    }
    at += size;
  }
  if (to < top_) markFree(to, top_ - to);
  placement_ = to;
}

uint8_t* StringPool::allocate(OwnerId owner, int n) {
  int need = roomFor(n);
  bool placed = place(owner, need);
  if (!placed && reclaimChannelRoom()) placed = place(owner, need);
  if (!placed) {
    compact();
    placed = tryAt(placement_, owner, need);
  }
  if (!placed) fail(kOutOfStringSpace);
  // The length is set only after placement; until then pieceSize would give 0 for this piece, and
  // a walk would not advance.
  descriptors_[owner].length = static_cast<int16_t>(n);
  return &area_[descriptors_[owner].offset + 2];
}

void StringPool::release(OwnerId owner) {
  Descriptor& d = descriptors_[owner];
  if (d.length == 0) return;
  int size = roomFor(d.length);
  markFree(d.offset, size);
  liveRoom_ -= size;
  d = Descriptor{};
}

void StringPool::handOver(OwnerId from, OwnerId to) {
  release(to);
  descriptors_[to] = descriptors_[from];
  // The back reference must name the new owner, or compaction would correct the wrong descriptor.
  // liveRoom_ stays as it is, since the piece only changes hands.
  if (descriptors_[to].length > 0) markLive(descriptors_[to].offset, to);
  descriptors_[from] = Descriptor{};
  tempInUse_[from] = false;
}

std::span<const uint8_t> StringPool::chars(OwnerId owner) const {
  const Descriptor& d = descriptors_[owner];
  // An empty owner has no piece, so its offset must not be followed.
  if (d.length == 0) return {};
  return {&area_[d.offset + 2], static_cast<size_t>(d.length)};
}

uint8_t* StringPool::mutableChars(OwnerId owner) { return &area_[descriptors_[owner].offset + 2]; }

int StringPool::takeChannelRoom() {
  // A free slot is reused before the pool is asked to shrink; the recount keeps it from being
  // reclaimed while in use.
  for (size_t i = 0; i < slotUsed_.size(); ++i) {
    if (!slotUsed_[i]) {
      slotUsed_[i] = true;
      countTrailingFreeSlots();
      return static_cast<int>(i);
    }
  }
  // A new slot below the lowest: the pool's last piece must be free and big enough.
  auto lastFreeRunStart = [this]() -> int {
    int at = 0;
    int runStart = -1;
    while (at < top_) {
      if (isFree(at)) {
        if (runStart < 0) runStart = at;
      } else {
        runStart = -1;
      }
      at += pieceSize(at);
    }
    return runStart;
  };
  int start = lastFreeRunStart();
  if (start < 0 || top_ - start < kChannelRecordRoom) {
    compact();
    start = lastFreeRunStart();
  }
  if (start < 0 || top_ - start < kChannelRecordRoom) fail(kOutOfMemory);
  top_ -= kChannelRecordRoom;
  if (top_ > start) markFree(start, top_ - start);
  // The placement point may lie in the room just taken or inside the rewritten free piece, so it
  // returns to the run's start.
  if (placement_ > start) placement_ = start;
  slotUsed_.push_back(true);
  return static_cast<int>(slotUsed_.size() - 1);
}

void StringPool::giveChannelRoom(int slot) {
  // Unknown or already free slots are ignored. A freed slot stays outside the pool until an
  // allocation needs its room.
  if (slot < 0 || slot >= static_cast<int>(slotUsed_.size()) || !slotUsed_[slot]) return;
  slotUsed_[slot] = false;
  countTrailingFreeSlots();
}

}  // namespace logsift
