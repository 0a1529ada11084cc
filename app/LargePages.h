#pragma once

// Memory for a file's bytes: fresh pages, never filled by us, in large pages
// where the system gives them, so reading a large file takes few page faults.

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "parser/model/TextStore.h"
#include "parser/model/TextBuffer.h"

/// A buffer of at least `capacity` bytes whose contents are unspecified;
/// throws std::bad_alloc when there is no memory for it.
TextBuffer fileBuffer(std::size_t capacity);

/// A bump allocator over one fileBuffer: the blocks go out in order, so only
/// the last large page touched is ever partly used.
class PageArena final : public ArenaSource {
public:
  /// Reserves `capacity` bytes, touched only as blocks are taken; throws
  /// std::bad_alloc when they cannot be reserved.
  explicit PageArena(std::size_t capacity);
  /// `count` arenas of `capacity` bytes each over one reservation: a batch
  /// maps the room of all its threads at once, not each thread its own
  /// while the others fault their pages in.
  static std::vector<std::shared_ptr<PageArena>> several(std::size_t count, std::size_t capacity);

  char* take(std::size_t size) noexcept override;
  /// Asks for large pages over the whole large pages inside the block.
  void preferLargePages(void* begin, std::size_t size) noexcept override;
  /// Gives the whole pages inside the block back to the system; the block
  /// itself is not taken again before a reset.
  void release(char* begin, std::size_t size) noexcept override;
  /// Takes every block back, so that the next file's bytes and model land on
  /// pages already faulted in. Only once no store holds a block of it.
  void reset() noexcept { next_.store(0, std::memory_order_relaxed); }

private:
  PageArena(std::shared_ptr<TextBuffer> pages, std::size_t offset, std::size_t capacity);

  std::shared_ptr<TextBuffer> pages_;  // the reservation, shared by the arenas made together
  char* begin_;
  std::size_t capacity_;
  std::atomic<std::size_t> next_{0};
};

/// Room for the model's arenas of one file, `capacity` bytes reserved at
/// once and touched only as blocks are taken, in large pages where the
/// system gives them; throws std::bad_alloc when it cannot be reserved.
std::shared_ptr<ArenaSource> largePageArena(std::size_t capacity);
