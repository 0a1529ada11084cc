#pragma once

// Memory for a file's bytes: fresh pages, never filled by us, in large pages
// where the system gives them, so reading a large file takes few page faults.

#include <cstddef>

#include "parser/TextBuffer.h"

/// A buffer of at least `capacity` bytes whose contents are unspecified;
/// throws std::bad_alloc when there is no memory for it.
TextBuffer fileBuffer(std::size_t capacity);
