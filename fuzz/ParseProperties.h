#pragma once

// What the parse targets check of one text.

#include <string_view>

namespace ERAFuzz {

/// Parses `text` and aborts with "invariant violated: ..." when the result
/// breaks a property: the model (dates, amounts, trimmed texts, codes), the
/// error's kind and message, both CSV documents against the model, the same
/// documents from a result whose text is gone and from a copy of it, and at
/// most modelHeapBound(text.size()) bytes of heap held by the result, as
/// the counting allocator sees it (so the target links CountingAllocator.cpp).
void checkParse(std::string_view text);

}  // namespace ERAFuzz
