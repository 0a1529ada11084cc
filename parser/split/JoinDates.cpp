// The merge of a set's dates from every piece, on every core when they are
// many.

#include "parser/split/Join.h"

#include <algorithm>
#include <bit>  // bit_ceil
#include <cstdint>
#include <functional>  // hash
#include <memory>
#include <utility>

#include "parser/run/Dates.h"
#include "parser/Thresholds.h"

namespace ERAParser::detail {

/// The dates of every piece of a set, a later one under a qualifier
/// replacing the earlier, in the order of their first qualifiers. Many dates
/// are merged on the threads of `pool`, each taking the qualifiers of one
/// share of the hashes.
DateList joinedDates(std::vector<SetLists>& chunks, TextStore& store, const Options& pool) {
  std::size_t total = 0;
  const SetLists* only = nullptr;
  for (const SetLists& chunk : chunks) {
    if (chunk.dates.empty()) continue;
    only = total == 0 ? &chunk : nullptr;
    total += chunk.dates.size();
  }
  if (total == 0) return {};
  if (only) return only->dates;
  if (!pool.run || total < thresholds::datesOnPoolFrom) {
    DateBuilder dates;
    dates.expect(total);
    for (const SetLists& chunk : chunks) dates.setAll(chunk.dates);
    return dates.take(store);
  }

  std::vector<const SetLists*> filled;
  std::vector<std::size_t> firstOf;  // the index of each filled chunk's first date
  for (const SetLists& chunk : chunks) {
    if (chunk.dates.empty()) continue;
    firstOf.push_back(filled.empty() ? 0 : firstOf.back() + filled.back()->dates.size());
    filled.push_back(&chunk);
  }
  // Every date by its index in text order, with the hash of its qualifier;
  // the top bits of the hash give its share, whose dates are then listed
  // in text order, each chunk's at offsets counted first.
  const std::size_t shares = std::bit_ceil(std::clamp<std::size_t>(2 * pool.threads, 1, 256));
  auto shareOf = [&](std::uint64_t hash) { return static_cast<std::size_t>(hash >> 56) & (shares - 1); };
  const auto all = std::make_unique_for_overwrite<const DatedText*[]>(total);
  const auto hashes = std::make_unique_for_overwrite<std::uint64_t[]>(total);
  std::vector<std::size_t> at(filled.size() * shares, 0);  // per chunk and share: its count, then its offset
  pool.run(filled.size(), [&](std::size_t c) {
    std::size_t g = firstOf[c];
    for (const DatedText& d : filled[c]->dates) {
      all[g] = &d;
      hashes[g] = std::hash<std::string_view>{}(d.qualifier);
      ++at[c * shares + shareOf(hashes[g++])];
    }
  });
  std::vector<std::size_t> shareFrom(shares + 1, 0);
  for (std::size_t s = 0, offset = 0; s < shares; ++s) {
    shareFrom[s] = offset;
    for (std::size_t c = 0; c < filled.size(); ++c) offset += std::exchange(at[c * shares + s], offset);
    shareFrom[s + 1] = offset;
  }
  // Each share of the hashes then finds the first and the last date under
  // each of its qualifiers: `last` holds the last's index at the first's,
  // none at the others. Each chunk first writes its own range of `last`:
  // the shares write all over it, and every thread faulting pages in
  // where the others do waits on the same page table.
  constexpr std::uint32_t none = 0xFFFFFFFF;
  const auto order = std::make_unique_for_overwrite<std::uint32_t[]>(total);
  const auto last = std::make_unique_for_overwrite<std::uint32_t[]>(total);
  pool.run(filled.size(), [&](std::size_t c) {
    const std::size_t end = firstOf[c] + filled[c]->dates.size();
    for (std::size_t g = firstOf[c]; g < end; ++g) {
      order[at[c * shares + shareOf(hashes[g])]++] = static_cast<std::uint32_t>(g);
      last[g] = none;
    }
  });
  pool.run(shares, [&](std::size_t s) {
    // Each slot holds an index + 1; 0 is empty.
    std::vector<std::uint32_t> slots(std::bit_ceil(4 * (shareFrom[s + 1] - shareFrom[s]) + 64));
    std::size_t used = 0;
    auto slotOf = [&](std::size_t g) {
      const std::size_t mask = slots.size() - 1;
      for (std::size_t k = (hashes[g] >> 8) & mask;; k = (k + 1) & mask) {
        const std::uint32_t held = slots[k];
        if (held == 0 || (hashes[held - 1] == hashes[g] && all[held - 1]->qualifier == all[g]->qualifier)) return k;
      }
    };
    for (std::size_t i = shareFrom[s]; i < shareFrom[s + 1]; ++i) {
      const std::size_t g = order[i];
      const std::size_t k = slotOf(g);
      if (slots[k] != 0) {
        last[slots[k] - 1] = static_cast<std::uint32_t>(g);
        last[g] = none;
        continue;
      }
      slots[k] = static_cast<std::uint32_t>(g + 1);
      last[g] = static_cast<std::uint32_t>(g);
      // At most half full, so a probe ends soon.
      if (2 * ++used > slots.size()) {
        std::vector<std::uint32_t> held;
        for (const std::uint32_t h : slots)
          if (h != 0) held.push_back(h);
        slots.assign(2 * slots.size(), 0);
        for (const std::uint32_t h : held) slots[slotOf(h - 1)] = h;
      }
    }
  });
  // The first dates in order, each with its last date, written by slices
  // at offsets counted first; kept where they lie.
  const std::size_t slices = std::clamp<std::size_t>(total / thresholds::datesOnPoolFrom, 1, 2 * pool.threads);
  std::vector<std::size_t> from(slices + 1, 0);
  pool.run(slices, [&](std::size_t k) {
    std::size_t count = 0;
    for (std::size_t g = total * k / slices; g < total * (k + 1) / slices; ++g)
      if (last[g] != none) ++count;
    from[k + 1] = count;
  });
  for (std::size_t k = 0; k < slices; ++k) from[k + 1] += from[k];
  List<DatedText> merged;
  merged.appendBuilt(from[slices], [&](DatedText* first) {
    pool.run(slices, [&](std::size_t k) {
      DatedText* to = first + from[k];
      for (std::size_t g = total * k / slices; g < total * (k + 1) / slices; ++g)
        if (last[g] != none) new (to++) DatedText{all[g]->qualifier, all[last[g]]->date};
    });
  });
  return DateList(store.keep(merged));
}

}  // namespace ERAParser::detail
