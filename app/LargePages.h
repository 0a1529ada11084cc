#pragma once

// Memory for a file's bytes: fresh pages, never filled by us, in large pages
// where the system gives them, so reading a large file takes few page faults.

#include <cstddef>
#include <memory>

#include "parser/ModelText.h"
#include "parser/TextBuffer.h"

/// A buffer of at least `capacity` bytes whose contents are unspecified;
/// throws std::bad_alloc when there is no memory for it.
TextBuffer fileBuffer(std::size_t capacity);

/// Room for the model's arenas of one file, `capacity` bytes reserved at
/// once and touched only as blocks are taken, in large pages where the
/// system gives them; throws std::bad_alloc when it cannot be reserved.
std::shared_ptr<ArenaSource> largePageArena(std::size_t capacity);
