#pragma once

// Property checks for the fuzz targets: a broken property aborts, so libFuzzer
// keeps the input and a replay fails.

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace ERAFuzz {

/// The most heap a parse result of `inputBytes` bytes of text may hold, as
/// the counting allocator sees it: the text itself, every record at most
/// about 7 bytes per byte of the text that makes it (a claim of
/// "CLP***0*0*0~" takes 80 in 12), the spare room of a list that grew by
/// doubling or took room for the rest of the text (asked for, never
/// written), and one block of the store's arena.
constexpr std::size_t modelHeapBound(std::size_t inputBytes) { return 11 * inputBytes + (std::size_t{64} << 10); }

[[noreturn]] inline void violated(std::string_view property, std::string_view detail = {}) {
  std::fprintf(stderr, "invariant violated: %.*s", static_cast<int>(property.size()), property.data());
  if (!detail.empty()) {
    // Long values are cut: the input that produced them is saved anyway.
    const int shown = detail.size() > 300 ? 300 : static_cast<int>(detail.size());
    std::fprintf(stderr, " [%.*s%s]", shown, detail.data(), detail.size() > 300 ? "..." : "");
  }
  std::fputc('\n', stderr);
  std::abort();
}

inline void require(bool holds, std::string_view property, std::string_view detail = {}) {
  if (!holds) violated(property, detail);
}

}  // namespace ERAFuzz
