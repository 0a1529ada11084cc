#include "app/LargePages.h"

#include <sys/mman.h>  // mmap, madvise, munmap

#include <cstdint>
#include <memory>
#include <new>

namespace {

constexpr std::size_t largePage = std::size_t{2} << 20;

void unmap(char* data, std::size_t capacity) noexcept { ::munmap(data, capacity); }

void deleteArray(char* data, std::size_t) noexcept { delete[] data; }

}  // namespace

PageArena::PageArena(std::size_t capacity)
    : PageArena(std::make_shared<TextBuffer>(fileBuffer(capacity)), 0, capacity) {}

PageArena::PageArena(std::shared_ptr<TextBuffer> pages, std::size_t offset, std::size_t capacity)
    : pages_(std::move(pages)), begin_(pages_->data() + offset), capacity_(capacity) {}

std::vector<std::shared_ptr<PageArena>> PageArena::several(std::size_t count, std::size_t capacity) {
  // Each from a boundary of a large page, so that none shares a page with the next.
  const std::size_t stride = (capacity + largePage - 1) / largePage * largePage;
  auto pages = std::make_shared<TextBuffer>(fileBuffer(stride * count));
  std::vector<std::shared_ptr<PageArena>> arenas;
  arenas.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    arenas.push_back(std::shared_ptr<PageArena>(new PageArena(pages, k * stride, capacity)));
  }
  return arenas;
}

char* PageArena::take(std::size_t size) noexcept {
  const std::size_t rounded = (size + 15) / 16 * 16;
  const std::size_t at = next_.fetch_add(rounded, std::memory_order_relaxed);
  if (at > capacity_ || capacity_ - at < rounded) return nullptr;
  return begin_ + at;
}

void PageArena::preferLargePages(void* begin, std::size_t size) noexcept {
  const auto first = reinterpret_cast<std::uintptr_t>(begin);
  const std::uintptr_t from = (first + largePage - 1) / largePage * largePage;
  const std::uintptr_t to = (first + size) / largePage * largePage;
  // Only advice: where the system gives none, the pages stay small.
  if (from < to) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

void PageArena::release(char* begin, std::size_t size) noexcept {
  constexpr std::uintptr_t page = 4096;
  const auto first = reinterpret_cast<std::uintptr_t>(begin);
  const std::uintptr_t from = (first + page - 1) / page * page;
  const std::uintptr_t to = (first + size) / page * page;
  // The pages read as zeros if touched again, which a block's unspecified
  // contents allow.
  if (from < to) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

std::shared_ptr<ArenaSource> largePageArena(std::size_t capacity) { return std::make_shared<PageArena>(capacity); }

TextBuffer fileBuffer(std::size_t capacity) {
  if (capacity < largePage) return TextBuffer(new char[capacity == 0 ? 1 : capacity], capacity, deleteArray);
  // Whole large pages, from a boundary of one: map one more, then give back
  // what lies before the boundary and after the end.
  const std::size_t length = (capacity + largePage - 1) / largePage * largePage;
  void* mapped = ::mmap(nullptr, length + largePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  auto* first = static_cast<char*>(mapped);
  const auto address = reinterpret_cast<std::uintptr_t>(first);
  const std::size_t before = (largePage - address % largePage) % largePage;
  char* aligned = first + before;
  if (before != 0) ::munmap(first, before);
  if (largePage - before != 0) ::munmap(aligned + length, largePage - before);
  // Only advice: without large pages the buffer still works.
  ::madvise(aligned, length, MADV_HUGEPAGE);
  return TextBuffer(aligned, length, unmap);
}
