#pragma once

// The date builder: the dates of one level as a run reads them, each
// qualifier once.

#include <bit>  // bit_ceil
#include <cstddef>
#include <cstdint>
#include <functional>  // hash
#include <string_view>
#include <vector>

#include "parser/model/DateList.h"
#include "parser/model/TextStore.h"
#include "parser/Thresholds.h"

namespace ERAParser::detail {

/// The dates of one level while it is read: a later date under the same
/// qualifier replaces the earlier one, in place. A level may carry any number
/// of qualifiers, so past a few they are found through an index rather than
/// by a scan of them all.
class DateBuilder {
public:
  void set(Text qualifier, Text date) {
    if (slots_.empty()) {
      setDate(entries_, qualifier, date);
      if (entries_.size() == thresholds::datesIndexedFrom) rebuild(4 * thresholds::datesIndexedFrom);
      return;
    }
    const std::uint64_t hash = std::hash<std::string_view>{}(qualifier);
    const std::size_t slot = slotOf(qualifier, hash);
    if (slots_[slot] != 0) {
      entries_[entryOf(slots_[slot])].date = date;
      return;
    }
    entries_.push_back(DatedText{qualifier, date});
    slots_[slot] = slotValue(hash, entries_.size() - 1);
    // At most half full, so a probe ends soon.
    if (2 * entries_.size() > slots_.size()) rebuild(2 * slots_.size());
  }

  /// Sets each date of `later` in its order, as if it had been set here after
  /// the dates so far.
  template <class Dates>
  void setAll(const Dates& later) {
    for (const DatedText& d : later) set(d.qualifier, d.date);
  }
  void setAll(const DateBuilder& later) { setAll(later.entries_); }

  /// Takes room for `count` qualifiers at once.
  void expect(std::size_t count) {
    entries_.reserve(count);
    if (count >= thresholds::datesIndexedFrom && 4 * count > slots_.size()) rebuild(std::bit_ceil(4 * count));
  }

  /// The dates in the order of their first qualifier, kept in the store; leaves the builder empty.
  DateList take(TextStore& store) {
    if (!slots_.empty()) slots_.clear();
    return DateList(store.place(entries_));
  }

private:

  // A slot holds the high half of its qualifier's hash and its entry's index
  // + 1, so a probe reads an entry only when the hashes agree; 0 is empty.
  static std::uint64_t slotValue(std::uint64_t hash, std::size_t entry) {
    return (hash & ~std::uint64_t{0xFFFFFFFF}) | (entry + 1);
  }
  static std::size_t entryOf(std::uint64_t slot) { return static_cast<std::size_t>(slot & 0xFFFFFFFF) - 1; }

  // The slot of `qualifier`, or the empty one where it would go.
  std::size_t slotOf(std::string_view qualifier, std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    const std::uint64_t high = hash & ~std::uint64_t{0xFFFFFFFF};
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      const std::uint64_t value = slots_[slot];
      if (value == 0) return slot;
      if ((value & ~std::uint64_t{0xFFFFFFFF}) == high && entries_[entryOf(value)].qualifier == qualifier) return slot;
    }
  }

  void rebuild(std::size_t size) {
    slots_.assign(size, 0);
    for (std::size_t k = 0; k < entries_.size(); ++k) {
      const std::uint64_t hash = std::hash<std::string_view>{}(entries_[k].qualifier);
      slots_[slotOf(entries_[k].qualifier, hash)] = slotValue(hash, k);
    }
  }

  std::vector<DatedText> entries_;
  std::vector<std::uint64_t> slots_;  // a power of two of them
};

}  // namespace ERAParser::detail
