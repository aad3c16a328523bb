// A first-in first-out queue of at most a fixed number of elements, whose
// room is taken when it is made: using it never allocates, so that the
// threads of the fast scan cannot run out of memory midway. Its elements
// stay where they are from push to pop.
#pragma once
#include <cassert>
#include <cstddef>
#include <utility>
#include <vector>

namespace logsift {

template <class T>
class FixedQueue {
 public:
  FixedQueue() = default;
  explicit FixedQueue(size_t capacity) : items_(capacity) {}

  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  T& front() {
    assert(size_ > 0);
    return items_[head_];
  }
  T& back() {
    assert(size_ > 0);
    return items_[(head_ + size_ - 1) % items_.size()];
  }
  void push_back(T item) {
    assert(size_ < items_.size());
    items_[(head_ + size_) % items_.size()] = std::move(item);
    ++size_;
  }
  void pop_front() {
    assert(size_ > 0);
    head_ = (head_ + 1) % items_.size();
    --size_;
  }

 private:
  std::vector<T> items_;
  size_t head_ = 0;
  size_t size_ = 0;
};

}  // namespace logsift
