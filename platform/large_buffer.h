// Large working buffers of the scan, taken from the system in one piece
// and backed by huge pages where the system offers them, so that first
// touching them costs a few page faults instead of thousands.
#pragma once
#include <cstddef>
#include <cstdint>

namespace logsift {

class LargeBuffer {
 public:
  LargeBuffer() = default;
  explicit LargeBuffer(size_t size);
  ~LargeBuffer();
  LargeBuffer(LargeBuffer&& other) noexcept;
  LargeBuffer& operator=(LargeBuffer&& other) noexcept;
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Whether the process's address space has room for `size` more bytes at
// this moment (an address-space limit, ulimit -v), found by taking them and
// giving them back. Throws nothing and takes nothing from the C++ runtime,
// so that it serves where no exception could be thrown.
bool addressSpaceHasRoom(size_t size) noexcept;

}  // namespace logsift
