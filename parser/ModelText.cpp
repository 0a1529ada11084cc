#include "parser/ModelText.h"

#include <cstring>  // memcpy

std::string_view TextStore::keep(std::string_view bytes) {
  if (bytes.empty()) return {};
  if (bytes.size() > freeSize_) {
    // A text longer than a quarter block gets a block of its own, so the
    // space left in the current block is not thrown away.
    const std::size_t size = bytes.size() > blockSize / 4 ? bytes.size() : blockSize;
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    blockBytes_ += size;
    if (size == bytes.size()) {
      std::memcpy(blocks_.back().get(), bytes.data(), bytes.size());
      return {blocks_.back().get(), bytes.size()};
    }
    free_ = blocks_.back().get();
    freeSize_ = size;
  }
  std::memcpy(free_, bytes.data(), bytes.size());
  const std::string_view kept(free_, bytes.size());
  free_ += bytes.size();
  freeSize_ -= bytes.size();
  return kept;
}

std::size_t TextStore::footprint() const noexcept {
  return text_.capacity() + blockBytes_ + blocks_.capacity() * sizeof(blocks_[0]);
}
