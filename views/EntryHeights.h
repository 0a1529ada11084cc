#pragma once

// The heights of the details column's entries. Plain C++, so that the
// running sums are checked without drawing anything.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

/// The heights of a column of entries. An entry not laid out yet has its
/// estimated height, which the owner computes for any run of entries at
/// once; only the differences that layouts found are stored, summed per
/// block of entries in a Fenwick tree. So a column of ten million lines
/// costs nothing until its lines come into view, and finding the entry at a
/// scroll position or changing one height takes a logarithmic number of steps.
class EntryHeights {
public:
  /// Returns the estimated top of an entry: the estimated heights of the
  /// entries before it, summed. It must grow with the entry.
  using Estimate = std::function<std::int64_t(std::size_t entry)>;

  explicit EntryHeights(Estimate estimatedTop) : estimatedTop_(std::move(estimatedTop)) {}

  /// Takes `count` entries, all at their estimates.
  void reset(std::size_t count);
  /// Keeps what was found of the first `keep` entries; the rest of `count` take their estimates.
  void resetFrom(std::size_t keep, std::size_t count);

  std::size_t size() const { return count_; }
  /// Returns the height of entry `i` (below size()).
  int at(std::size_t i) const;
  /// Sets the height of entry `i`, as its layout found it.
  void set(std::size_t i, int height);
  /// Sums the heights of the entries before `i` (at most size()).
  std::int64_t top(std::size_t i) const;
  std::int64_t total() const { return top(count_); }
  /// Returns the entry that covers `y`, or the first or the last one when `y` is outside.
  std::size_t find(std::int64_t y) const;

private:
  static constexpr std::size_t blockSize = 256;

  int estimate(std::size_t i) const { return static_cast<int>(estimatedTop_(i + 1) - estimatedTop_(i)); }
  void add(std::size_t entry, std::int64_t delta);
  void resize(std::size_t count);

  Estimate estimatedTop_;
  std::size_t count_ = 0;
  std::map<std::size_t, int> corrections_;  // entry to its height minus its estimate; never 0
  std::vector<std::int64_t> blockSums_;     // the corrections per block, as a Fenwick tree from 1
};
