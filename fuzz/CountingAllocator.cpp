// Replaces every form of the global operator new and delete with one that
// counts the bytes it hands out. Each block comes from malloc with a small
// header in front that keeps the requested size and the start of the block,
// so no allocator-specific size query is needed and the sanitizers still see
// every block through their malloc and free (overflows, use after free and
// leaks are still caught; a mismatch of new and free is not).

#include "fuzz/CountingAllocator.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

struct Header {
  std::size_t size;  // as requested
  void* block;       // what malloc returned
};
static_assert(sizeof(Header) == __STDCPP_DEFAULT_NEW_ALIGNMENT__, "the header keeps the default alignment");

std::atomic<std::size_t> live{0};

void* allocate(std::size_t size, std::size_t alignment) noexcept {
  if (alignment < sizeof(Header)) alignment = sizeof(Header);
  // Room to align: a sanitizer's malloc may align to less than 16 bytes.
  const std::size_t extra = sizeof(Header) + alignment;
  if (size > SIZE_MAX - extra) return nullptr;
  void* block = std::malloc(size + extra);
  if (block == nullptr) return nullptr;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block) + sizeof(Header);
  const std::uintptr_t aligned = (start + alignment - 1) & ~(std::uintptr_t{alignment} - 1);
  Header* header = reinterpret_cast<Header*>(aligned) - 1;
  header->size = size;
  header->block = block;
  live.fetch_add(size, std::memory_order_relaxed);
  return reinterpret_cast<void*>(aligned);
}

void* allocateOrThrow(std::size_t size, std::size_t alignment) {
  for (;;) {
    if (void* p = allocate(size, alignment)) return p;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void release(void* p) noexcept {
  if (p == nullptr) return;
  const Header* header = static_cast<Header*>(p) - 1;
  live.fetch_sub(header->size, std::memory_order_relaxed);
  std::free(header->block);
}

constexpr std::size_t plain = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

std::size_t of(std::align_val_t alignment) { return static_cast<std::size_t>(alignment); }

}  // namespace

std::size_t ERAFuzz::liveHeapBytes() { return live.load(std::memory_order_relaxed); }

void* operator new(std::size_t size) { return allocateOrThrow(size, plain); }
void* operator new[](std::size_t size) { return allocateOrThrow(size, plain); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, plain); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, plain); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocateOrThrow(size, of(alignment)); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocateOrThrow(size, of(alignment)); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate(size, of(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate(size, of(alignment));
}

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
