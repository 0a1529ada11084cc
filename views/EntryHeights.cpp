/*
 * Keeps a column's heights as estimates plus sparse corrections. set() stores how far a height is
 * from its estimate and hands the change to add(), which updates the block sums; top() adds those
 * sums to the estimated top, and find() searches over top(). The map and the block sums must
 * agree, so both resets rebuild the sums from the map.
 */
#include "views/EntryHeights.h"

#include <algorithm>

namespace {

std::size_t lowestBit(std::size_t i) { return i & (~i + 1); }

}  // namespace

void EntryHeights::reset(std::size_t count) {
  corrections_.clear();
  resize(count);
}

void EntryHeights::resetFrom(std::size_t keep, std::size_t count) {
  corrections_.erase(corrections_.lower_bound(std::min(keep, count)), corrections_.end());
  resize(count);
}

int EntryHeights::at(std::size_t i) const {
  const auto found = corrections_.find(i);
  return estimate(i) + (found == corrections_.end() ? 0 : found->second);
}

void EntryHeights::set(std::size_t i, int height) {
  const int correction = height - estimate(i);
  const auto found = corrections_.find(i);
  const int before = found == corrections_.end() ? 0 : found->second;
  if (correction == before) return;
  if (correction == 0) {
    corrections_.erase(found);
  } else if (found == corrections_.end()) {
    corrections_.emplace(i, correction);
  } else {
    found->second = correction;
  }
  add(i, static_cast<std::int64_t>(correction) - before);
}

std::int64_t EntryHeights::top(std::size_t i) const {
  std::int64_t sum = estimatedTop_(i);
  const std::size_t block = i / blockSize;
  // Clearing the lowest bit walks down the tree: entry 1000 is in block 3, so nodes 3 and 2 are
  // added, which cover blocks 0 to 2.
  for (std::size_t k = block; k > 0; k -= lowestBit(k)) sum += blockSums_[k];
  // The corrections of this block before `i`, at most one block of them.
  for (auto c = corrections_.lower_bound(block * blockSize); c != corrections_.end() && c->first < i; ++c) {
    sum += c->second;
  }
  return sum;
}

std::size_t EntryHeights::find(std::int64_t y) const {
  if (count_ == 0) return 0;
  // The last entry whose top is at or above `y`: tops only grow.
  std::size_t low = 0;
  std::size_t high = count_ - 1;
  while (low < high) {
    const std::size_t middle = low + (high - low + 1) / 2;
    if (top(middle) <= y) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return low;
}

void EntryHeights::add(std::size_t entry, std::int64_t delta) {
  for (std::size_t k = entry / blockSize + 1; k < blockSums_.size(); k += lowestBit(k)) blockSums_[k] += delta;
}

void EntryHeights::resize(std::size_t count) {
  count_ = count;
  // Node 0 stays unused: 600 entries give size 4, nodes 1 to 3 for blocks 0 to 2, the last one
  // partly filled.
  blockSums_.assign(count / blockSize + 2, 0);
  for (const auto& [entry, correction] : corrections_) add(entry, correction);
}
