#pragma once

// The groups of entries of a CAS or a PLB, read one after another, or on
// every core when the segment is long (split/LongSegments.h). Included once,
// by run/Run.cpp.

#include "parser/run/Run.h"

namespace ERAParser::detail {

/// Adds to `building`, in order, the record `make(group, store)` gives for
/// each group of `Width` entries from entry `first` on (a short last group
/// gets empty entries), or nothing when it gives nullopt; make throws
/// Failure for a bad group, and keeps texts in `store`. `entries` from
/// longEntries: when set, the groups are read on several threads, with the
/// records and the first failure one thread gives.
template <std::size_t Width, class T, class Make>
void Run::addEntries(Building<T>& building, std::size_t first, std::string_view entries, std::size_t minimalBytes,
                     const Make& make) {
  if (!entries.empty()) return addEntriesAtOnce<Width>(building, first, entries, make);
  SegmentReader::Cursor cursor(reader_, first);
  std::array<std::string_view, Width> group;
  while (cursor.next(group[0])) {
    for (std::size_t k = 1; k < Width; ++k) {
      group[k] = {};
      cursor.next(group[k]);
    }
    if (std::optional<T> record = make(group, *store_)) {
      makeRoom(building.builder(), minimalBytes);
      building.push_back(std::move(*record));
    }
  }
}

}  // namespace ERAParser::detail
