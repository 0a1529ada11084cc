#pragma once

// The bytes of one file as its reader allocated them, handed to the parser
// with the function that frees them, so that the reader chooses the memory
// (large pages, no zero fill) and the parser keeps it without a copy.

#include <cstddef>
#include <string_view>
#include <utility>

/// A block of bytes and the function that frees it; move-only.
class TextBuffer {
public:
  using Release = void (*)(char* data, std::size_t capacity) noexcept;

  TextBuffer() noexcept = default;
  /// Takes `data`, `capacity` bytes of which `release` frees; none are in use yet.
  TextBuffer(char* data, std::size_t capacity, Release release) noexcept
      : data_(data), capacity_(capacity), release_(release) {}
  TextBuffer(TextBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)),
        release_(other.release_) {}
  TextBuffer& operator=(TextBuffer other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(release_, other.release_);
    return *this;
  }
  ~TextBuffer() {
    if (data_) release_(data_, capacity_);
  }

  char* data() noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return capacity_; }
  /// Marks the first `size` bytes, at most the capacity, as the text.
  void setSize(std::size_t size) noexcept { size_ = size < capacity_ ? size : capacity_; }
  std::string_view view() const noexcept { return {data_, size_}; }

private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  Release release_ = nullptr;
};
