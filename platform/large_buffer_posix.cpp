/*
 * Takes each buffer as a private anonymous mapping, zero-filled by the system; it has one owner,
 * and a move leaves the source empty so that it is unmapped once.
 */
#include <sys/mman.h>

#include <new>
#include <utility>

#include "platform/large_buffer.h"

namespace logsift {

LargeBuffer::LargeBuffer(size_t size) : size_(size) {
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // A size of 0 ends here too, as mmap refuses it.
  if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  ::madvise(p, size, MADV_HUGEPAGE);
#endif
  data_ = static_cast<uint8_t*>(p);
}

bool addressSpaceHasRoom(size_t size) noexcept {
  // MAP_NORESERVE sets no swap aside, as these pages are never touched.
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return false;
  ::munmap(p, size);
  return true;
}

LargeBuffer::~LargeBuffer() {
  if (data_ != nullptr) ::munmap(data_, size_);
}

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
  if (this != &other) {
    // Unmapped before the exchange overwrites its address and size.
    if (data_ != nullptr) ::munmap(data_, size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

}  // namespace logsift
