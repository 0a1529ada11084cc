#include "parser/ModelText.h"

#include <algorithm>
#include <cstring>  // memcpy
#include <stdexcept>

Text::Text(std::string_view view) {
  if (view.size() >= longLength) throw std::length_error("A long text needs a TextStore.");
  if (!view.empty()) *this = packed(view.data(), view.size());
}

char* TextStore::take(std::size_t size) {
  if (size > freeSize_) {
    // A text longer than a quarter block gets a block of its own, so the
    // space left in the current block is not thrown away.
    if (size > blockSize / 4) {
      return newBlock(size);
    }
    // Blocks start small and double, so a small file does not pay for a large one.
    const std::size_t next = std::max(size, std::min(blockSize, std::max(firstBlockSize, 2 * lastBlockSize_)));
    lastBlockSize_ = next;
    free_ = newBlock(next);
    freeSize_ = next;
  }
  char* p = free_;
  free_ += size;
  freeSize_ -= size;
  return p;
}

void* TextStore::allocate(std::size_t size, std::size_t alignment) {
  // Blocks start on the allocator's alignment; pad the free pointer to ours.
  const auto misalignment = reinterpret_cast<std::uintptr_t>(free_) % alignment;
  const std::size_t padding = misalignment == 0 ? 0 : alignment - misalignment;
  if (size > blockSize / 4) return take(size);  // a block of its own, aligned
  if (padding + size <= freeSize_) {
    free_ += padding;
    freeSize_ -= padding;
  } else {
    freeSize_ = 0;  // a fresh block, aligned
  }
  return take(size);
}

char* TextStore::newBlock(std::size_t size) {
  if (source_)
    if (char* block = source_->take(size)) return block;
  blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
  return blocks_.back().get();
}

Text TextStore::keep(std::string_view bytes) {
  if (bytes.empty()) return {};
  if (bytes.size() < Text::longLength) {
    char* p = take(bytes.size());
    std::memcpy(p, bytes.data(), bytes.size());
    return Text::packed(p, bytes.size());
  }
  // The length goes in front of the bytes.
  const std::size_t length = bytes.size();
  char* p = take(sizeof length + length);
  std::memcpy(p, &length, sizeof length);
  std::memcpy(p + sizeof length, bytes.data(), length);
  return Text::packed(p + sizeof length, Text::longLength);
}

