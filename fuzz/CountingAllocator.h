#pragma once

// Live heap bytes of the whole program, counted by the global operator new
// and delete that CountingAllocator.cpp replaces. Bytes asked for, without
// the allocator's own overhead.

#include <cstddef>

namespace ERAFuzz {

std::size_t liveHeapBytes();

}  // namespace ERAFuzz
