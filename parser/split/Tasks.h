#pragma once

// Tasks on the pool of Options::run: running them with or without one, and
// copying many lists into one on every core.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <new>  // placement new
#include <vector>

#include "parser/ERAParser.h"
#include "parser/Thresholds.h"

namespace ERAParser::detail {

using Runner = decltype(Options::run);


/// Calls task(0) .. task(count - 1) on `run`, or one after the other
/// without one.
template <class Task>
void forEachTask(const Runner& run, std::size_t count, const Task& task) {
  if (run)
    run(count, task);
  else
    for (std::size_t k = 0; k < count; ++k) task(k);
}

/// Copies the records of lists 0 to `lists` - 1 (`count(k)` of them at
/// `from(k)`) one after another into the room at `to`, in slices on `run`,
/// in rounds of about thresholds::copyRound records; `done(k)` frees list k as soon as
/// its last slice is copied (one call at a time), so that few records are
/// held twice at once. The records hold views only, so copying them
/// allocates nothing.
template <class T, class From, class Count, class Done>
void copyLists(std::size_t lists, const From& from, const Count& count, T* to, const Runner& run, const Done& done) {
  struct Slice {
    std::size_t list;
    const T* from;
    std::size_t count;
    T* to;
  };
  std::vector<Slice> slices;
  std::vector<std::atomic<std::size_t>> left(lists);  // slices of each list still to copy
  std::vector<std::size_t> empty;                     // lists without records, freed at the end
  for (std::size_t k = 0; k < lists; ++k) {
    const T* list = from(k);
    const std::size_t n = count(k);
    for (std::size_t at = 0; at < n; at += thresholds::copySlice)
      slices.push_back(Slice{k, list + at, std::min(thresholds::copySlice, n - at), to + at});
    left[k].store((n + thresholds::copySlice - 1) / thresholds::copySlice, std::memory_order_relaxed);
    if (n == 0) empty.push_back(k);
    to += n;
  }
  std::mutex freeing;
  auto copy = [&](std::size_t s) {
    const Slice& slice = slices[s];
    for (std::size_t i = 0; i < slice.count; ++i) new (slice.to + i) T(slice.from[i]);
    if (left[slice.list].fetch_sub(1, std::memory_order_acq_rel) == 1) {
      const std::lock_guard lock(freeing);
      done(slice.list);
    }
  };
  // In rounds: without them, threads run far ahead of a slice that is slow
  // to fault its pages in, and the lists behind it are held twice.
  constexpr std::size_t slicesPerRound = thresholds::copyRound / thresholds::copySlice;
  for (std::size_t first = 0; first < slices.size(); first += slicesPerRound) {
    const std::size_t n = std::min(slicesPerRound, slices.size() - first);
    forEachTask(n > 1 ? run : Runner{}, n, [&](std::size_t s) { copy(first + s); });
  }
  for (const std::size_t k : empty) done(k);
}

}  // namespace ERAParser::detail
