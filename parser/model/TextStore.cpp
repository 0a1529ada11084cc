// The arena of a file's store: blocks that start small and double, and
// what a parse that starts again gives back.

#include "parser/model/TextStore.h"

#include <algorithm>
#include <cstring>  // memcpy
#include <stdexcept>

char* TextStore::newBlock(std::size_t size) {
  char* block = source_ ? source_->take(size) : nullptr;
  if (block) {
    drawn_.push_back(Drawn{block, size});  // should this throw, the block stays the source's, unused
  } else {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    block = blocks_.back().get();
  }
  detail::requirePackable(block, size);
  return block;
}

void TextStore::discardModel() noexcept {
  for (const std::unique_ptr<TextStore>& part : parts_) part->discardModel();
  parts_.clear();
  for (const Adopted& a : adopted_) ::operator delete(a.data, std::align_val_t{a.alignment});
  adopted_.clear();
  blocks_.clear();
  // Blocks that lie end to end go back as one, so the pages they share go too.
  std::sort(drawn_.begin(), drawn_.end(), [](const Drawn& a, const Drawn& b) { return a.data < b.data; });
  for (std::size_t k = 0; k < drawn_.size();) {
    char* const begin = drawn_[k].data;
    char* end = begin + drawn_[k].size;
    for (++k; k < drawn_.size() && drawn_[k].data <= end + 15; ++k) end = std::max(end, drawn_[k].data + drawn_[k].size);
    source_->release(begin, static_cast<std::size_t>(end - begin));
  }
  drawn_.clear();
  free_ = nullptr;
  freeSize_ = 0;
  lastBlockSize_ = source_ ? blockSize : 0;
}

char* TextStore::take(std::size_t size, std::size_t alignment) {
  // Blocks start on the allocator's alignment; the free pointer is padded to ours.
  const auto misalignment = reinterpret_cast<std::uintptr_t>(free_) % alignment;
  const std::size_t padding = misalignment == 0 ? 0 : alignment - misalignment;
  if (freeSize_ >= padding && size <= freeSize_ - padding) {
    char* p = free_ + padding;
    free_ = p + size;
    freeSize_ -= padding + size;
    return p;
  }
  // A request longer than a quarter block gets a block of its own, so the
  // space left in the current block is not thrown away.
  if (size > blockSize / 4) return newBlock(size);
  // Blocks start small and double, so a small file does not pay for a large one.
  const std::size_t next = std::max(size, std::min(blockSize, std::max(firstBlockSize, 2 * lastBlockSize_)));
  lastBlockSize_ = next;
  char* block = newBlock(next);
  free_ = block + size;
  freeSize_ = next - size;
  return block;
}

Text TextStore::keep(std::string_view bytes) {
  if (bytes.empty()) return {};
  if (bytes.size() < Text::longLength) {
    char* p = take(bytes.size(), 1);
    std::memcpy(p, bytes.data(), bytes.size());
    return Text::packed(p, bytes.size());
  }
  // The length goes in front of the bytes.
  const std::size_t length = bytes.size();
  char* p = take(sizeof length + length, 1);
  std::memcpy(p, &length, sizeof length);
  std::memcpy(p + sizeof length, bytes.data(), length);
  return Text::packed(p + sizeof length, Text::longLength);
}

