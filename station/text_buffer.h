// A small owned character buffer that never grows: it holds a connection's
// last called number.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>

namespace basestation {

class TextBuffer {
 public:
  // Allocates capacity + 1 zero bytes; the length starts at the capacity.
  // The storage lives as long as the buffer: in the station, as long as the
  // process, like the connection holding it.
  explicit TextBuffer(std::size_t capacity)
      : storage_(std::make_unique<char[]>(capacity + 1)), length_(capacity), capacity_(capacity) {}

  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;

  // Zeroes the first length() bytes.
  void clear() { std::memset(storage_.get(), 0, length_); }

  // Copies `text` with its terminator; a text longer than the capacity keeps
  // only its first capacity() characters, so nothing lands past the storage.
  TextBuffer& assign(const char* text) {
    length_ = strnlen(text, capacity_);
    std::memcpy(storage_.get(), text, length_);
    storage_[length_] = '\0';
    return *this;
  }

  const char* c_str() const { return storage_.get(); }
  std::size_t length() const { return length_; }
  std::size_t capacity() const { return capacity_; }

 private:
  std::unique_ptr<char[]> storage_;
  std::size_t length_;
  std::size_t capacity_;
};

}  // namespace basestation
