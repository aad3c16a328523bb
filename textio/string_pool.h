// The string pool: one area of 52,618 bytes holding the characters of
// every non-empty text string, and at its top end the records of open
// file channels.
//
// Layout invariants:
//  - [0, top_) is a sequence of pieces, each an even number of bytes.
//    A live piece is a 2-byte back reference (the owner's number, below
//    0x8000) followed by the characters, padded to even. A free piece
//    starts with 0x8000 | (size / 2).
//  - [top_, kPoolSize) holds channel-record slots of kChannelRecordRoom
//    bytes, used or free; top_ only moves by whole slots.
//  - An owner's descriptor is the only reference to its piece; the back
//    reference lets compaction move the piece and correct the descriptor.
//  - Owners 0..kMaxTemps-1 are the intermediate strings; higher numbers
//    are variables, registered once and kept for the run.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace logsift {

inline constexpr int kPoolSize = 52618;
inline constexpr int kMaxTemps = 20;
inline constexpr int kMaxStringLength = 32767;

// Room an open channel's record takes from the top of the pool, as the
// file rules count a record, whatever C++ makes of it: its fields (mode 1,
// handle 2, device 1, width 1, flags 1, buffer size 2, count 2, position
// 2, column 1: 13 bytes), the
// 512-byte disk buffer, and the longest resolved path (129 characters)
// with its zero byte (130): 655 bytes, rounded up to even like every
// piece of the pool. Every record takes the same room, a device's too,
// so that a closed record's slot fits any later one.
inline constexpr int kRecordFieldBytes = 1 + 2 + 1 + 1 + 1 + 2 + 2 + 2 + 1;
inline constexpr int kRecordBufferBytes = 512;
inline constexpr int kRecordPathBytes = 129 + 1;
inline constexpr int kChannelRecordRoom = (kRecordFieldBytes + kRecordBufferBytes + kRecordPathBytes + 1) / 2 * 2;
static_assert(kChannelRecordRoom == 656);

using OwnerId = uint16_t;

// Room a string of n characters takes in the pool.
constexpr int roomFor(int n) { return n == 0 ? 0 : 2 + n + (n & 1); }

class StringPool {
 public:
  StringPool();

  // A new variable owner, empty. Variables are never dropped.
  OwnerId addVariable();

  // One of the 20 intermediate owners, empty; failure 16 when all are in use.
  OwnerId takeTemp();
  // Releases a temp's characters and returns it to the supply.
  void dropTemp(OwnerId temp);

  // Gives `owner` fresh room for n >= 1 characters (contents unset) and
  // returns where they lie; failure 14 when even compaction finds none.
  // The owner's previous characters must already have been released.
  uint8_t* allocate(OwnerId owner, int n);

  // The owner's characters become free room at once; the owner is empty.
  void release(OwnerId owner);

  // `to` releases its characters and takes over those of temp `from`,
  // room and back reference included; `from` returns to the supply.
  void handOver(OwnerId from, OwnerId to);

  int length(OwnerId owner) const { return descriptors_[owner].length; }
  // Valid until the next allocation, which may compact.
  std::span<const uint8_t> chars(OwnerId owner) const;
  uint8_t* mutableChars(OwnerId owner);

  // Channel records: a slot number, or failure 7 when no room is left for one.
  int takeChannelRoom();
  void giveChannelRoom(int slot);

  // Accounting, exact at every moment, at no cost per call beyond a few
  // additions. A new string of n characters can be placed exactly when
  // roomFor(n) <= freeRoom(): compaction leaves no room unusable.
  int liveRoom() const { return liveRoom_; }
  // Room the records take from the top end: those in use, and closed
  // ones with a record in use between them and the strings, which
  // cannot go back yet.
  int channelRoom() const { return kPoolSize - top_ - reclaimableRoom(); }
  int freeRoom() const { return kPoolSize - liveRoom_ - channelRoom(); }
  bool wouldFit(int n) const { return roomFor(n) <= freeRoom(); }
  int tempsInUse() const;

 private:
  struct Descriptor {
    int16_t length = 0;
    uint16_t offset = 0;
  };

  int pieceSize(int offset) const;
  bool isFree(int offset) const;
  void markFree(int offset, int size);
  void markLive(int offset, OwnerId owner);
  // Merges the run of free pieces starting at `offset`; returns its size.
  int mergeFreeRun(int offset);
  bool tryAt(int offset, OwnerId owner, int need);
  bool walk(int from, int to, OwnerId owner, int need);
  bool place(OwnerId owner, int need);
  bool reclaimChannelRoom();
  // Closed slots at the low end of the record area, which can rejoin the pool.
  int reclaimableRoom() const { return trailingFreeSlots_ * kChannelRecordRoom; }
  void countTrailingFreeSlots();
  void compact();

  std::vector<uint8_t> area_;
  std::vector<Descriptor> descriptors_;
  std::vector<bool> tempInUse_;
  std::vector<bool> slotUsed_;  // channel-record slots, from the top down
  int placement_ = 0;
  int top_ = kPoolSize;
  int trailingFreeSlots_ = 0;
  int liveRoom_ = 0;
};

}  // namespace logsift
