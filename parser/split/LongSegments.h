#pragma once

// A CAS or PLB of millions of entries, read on every core: ranges of its
// bytes, each starting at the group its count of separators gives. Included
// once, by run/Run.cpp.

#include "parser/run/Run.h"
#include "parser/Thresholds.h"

namespace ERAParser::detail {

/// The raw entries from `first` on when the segment is long enough to be
/// read on several threads and there are threads to read it; else empty.
std::string_view Run::longEntries(std::size_t first) const {
  if (reader_.size() < thresholds::longSegmentLeastEntries || !*run_) return {};
  const std::string_view entries = reader_.rawEntries(first);
  return entries.size() >= thresholds::longSegmentFrom ? entries : std::string_view{};
}

/// addEntries on several threads. The raw entries are cut into ranges of
/// bytes; a count of the separators of each range tells which entry its
/// first group starts at; each range then reads its groups into the place
/// of the first in one list sized for every group, and the records move
/// down over the places of groups that gave none.
template <std::size_t Width, class T, class Make>
void Run::addEntriesAtOnce(Building<T>& building, std::size_t first, std::string_view entries, const Make& make) {
  const char separator = reader_.elementSeparator();
  const std::size_t entryCount = reader_.size() - first;
  const std::size_t groupCount = (entryCount + Width - 1) / Width;
  const std::size_t ranges = std::clamp<std::size_t>(entries.size() / thresholds::longSegmentRange, 2, thresholds::longSegmentMostRanges);
  auto cut = [&](std::size_t k) { return entries.size() * k / ranges; };

  std::vector<std::size_t> separators(ranges);
  (*run_)(ranges, [&](std::size_t k) {
    separators[k] = static_cast<std::size_t>(std::count(entries.data() + cut(k), entries.data() + cut(k + 1), separator));
  });

  // The end of the entry that starts at `from`. Most entries are a few
  // bytes: a loop costs less than a call per entry.
  auto entryEnd = [&](std::size_t from) {
    while (from < entries.size() && entries[from] != separator) ++from;
    return from;
  };
  struct Range {
    std::size_t group = 0;   // the first group that starts in it
    std::size_t offset = 0;  // where that group's first entry starts
    std::size_t made = 0;    // records it made
    std::unique_ptr<TextStore> store;
    std::optional<ERAError> error;
    std::exception_ptr thrown;
  };
  std::vector<Range> range(ranges + 1);
  std::size_t before = 0;  // separators before the range
  for (std::size_t k = 1; k < ranges; ++k) {
    before += separators[k - 1];
    const std::size_t at = cut(k);
    // Entries that start before `at`: the first, and one after each separator before at - 1.
    const bool startsAt = entries[at - 1] == separator;
    std::size_t entry = 1 + before - (startsAt ? 1 : 0);
    std::size_t offset = startsAt ? at : entryEnd(at) + 1;
    std::size_t group = (entry + Width - 1) / Width;
    if (group >= groupCount) {
      range[k].group = groupCount;
      continue;
    }
    for (; entry < group * Width; ++entry) offset = entryEnd(offset) + 1;
    range[k].group = group;
    range[k].offset = offset;
  }
  range[ranges].group = groupCount;
  for (std::size_t k = 0; k < ranges; ++k) range[k].store = std::make_unique<TextStore>(store_->text());

  building.appendMade(groupCount, [&](T* records) {
    store_->preferLargePages(records, groupCount * sizeof(T));
    (*run_)(ranges, [&](std::size_t k) {
      Range& r = range[k];
      try {
        std::array<std::string_view, Width> group;
        std::array<std::string, Width> decoded;
        std::size_t offset = r.offset;
        for (std::size_t g = r.group; g < range[k + 1].group; ++g) {
          for (std::size_t w = 0; w < Width; ++w) {
            // Past the last entry, as a cursor gives: empty.
            if (offset > entries.size()) {
              group[w] = {};
              continue;
            }
            const std::size_t end = entryEnd(offset);
            group[w] = reader_.finished(entries.substr(offset, end - offset), decoded[w]);
            offset = end + 1;
          }
          if (std::optional<T> record = make(group, *r.store)) new (records + r.group + r.made++) T(std::move(*record));
        }
      } catch (Failure& failure) {
        r.error = std::move(failure.error);
      } catch (...) {
        r.thrown = std::current_exception();
      }
    });
    std::size_t made = 0;
    for (std::size_t k = 0; k < ranges; ++k) {
      Range& r = range[k];
      if (r.thrown) std::rethrow_exception(r.thrown);
      if (r.error) throw Failure{std::move(*r.error)};
      if (r.group != made)
        for (std::size_t i = 0; i < r.made; ++i) new (records + made + i) T(std::move(records[r.group + i]));
      made += r.made;
    }
    return made;
  });
  for (Range& r : range)
    if (r.store) store_->adopt(std::move(r.store));
}

}  // namespace ERAParser::detail
