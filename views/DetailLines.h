#pragma once

// How the presentation models make their lines, shared by the reconciliation
// blocks and the claim details so that both shorten and style texts alike;
// and the slicing over threads that both use on reviews of millions of
// records. Only the views' own files include this.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "views/DetailItem.h"

namespace detailLines {

inline constexpr std::string_view dot = " \u00B7 ";

/// A body line. Every text the details show passes here.
DetailItem line(std::string text);
DetailItem separator();
DetailItem styled(std::string text, TextStyle style, bool semibold = false);
/// An orange line with the exclamation icon: something that needs a look.
DetailItem warning(std::string text, TextStyle style, bool icon = true);
std::string dollars(std::int64_t cents);
/// Appends a part from a file, shortened when it is long.
void appendShown(std::string& out, std::string_view part);

// Runs `work(slice, first, last)` over [0, count) in slices, on several
// threads when there is much to do: reading millions of records is bound by
// the speed of memory, which one core does not reach. Slices start at
// multiples of 64, so that no two share a word of a bit set.
template <class Work>
void inSlices(std::size_t count, std::size_t slices, Work work) {
  const auto boundary = [&](std::size_t slice) {
    return slice == slices ? count : count / slices * slice / 64 * 64;
  };
  std::vector<std::jthread> threads;
  threads.reserve(slices - 1);
  for (std::size_t slice = 1; slice < slices; ++slice) {
    try {
      threads.emplace_back(work, slice, boundary(slice), boundary(slice + 1));
    } catch (const std::system_error&) {
      work(slice, boundary(slice), boundary(slice + 1));  // no thread to spare: here, then
    }
  }
  work(std::size_t{0}, std::size_t{0}, boundary(1));
}

inline std::size_t slicesFor(std::size_t records) {
  constexpr std::size_t perSlice = 1 << 16;
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(records / perSlice, 1, std::min<std::size_t>(cores, 8));
}

}  // namespace detailLines
