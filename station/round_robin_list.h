// A fixed-capacity list of items with a cursor that visits them in turn.
#pragma once

#include <cstdint>
#include <memory>

namespace basestation {

template <typename T>
class RoundRobinList {
 public:
  explicit RoundRobinList(std::int32_t capacity)
      : count_(0), capacity_(capacity), cursor_(0), items_(new T*[capacity]()) {}

  bool full() const { return count_ >= capacity_; }
  std::int32_t count() const { return count_; }
  std::int32_t capacity() const { return capacity_; }
  std::int32_t cursor() const { return cursor_; }

  // Appends `item`; false, leaving the list unchanged, when it is full.
  bool push(T* item) {
    if (full()) return false;
    items_[count_++] = item;
    return true;
  }

  // The item at the cursor; the list must not be empty.
  T* current() const { return items_[cursor_]; }

  // Moves the cursor on, back to 0 from the last item.
  void advance() { cursor_ = cursor_ >= count_ - 1 ? 0 : cursor_ + 1; }

 private:
  std::int32_t count_;
  std::int32_t capacity_;
  std::int32_t cursor_;
  std::unique_ptr<T*[]> items_;
};

}  // namespace basestation
