#pragma once

// Property checks for the fuzz targets: a broken property aborts, so libFuzzer
// keeps the input and a replay fails.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace ERAFuzz {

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
