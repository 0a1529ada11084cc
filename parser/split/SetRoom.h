#pragma once

// Room for the sets of a cut text's result, which the pool constructs in on
// every core, a part each; it counts what each part constructed, so that it
// destroys exactly those on every path, and hands them over as one list
// once every part is whole.

#include <cstddef>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "parser/model/Remittance.h"

namespace ERAParser::detail {

class SetRoom {
public:
  /// Room for `total` sets, none constructed.
  explicit SetRoom(std::size_t total) : total_(total) {
    if (total_ != 0) data_ = std::allocator<Remittance>().allocate(total_);
  }
  SetRoom(const SetRoom&) = delete;
  SetRoom& operator=(const SetRoom&) = delete;
  ~SetRoom() {
    if (!data_) return;
    for (std::size_t k = 0; k < made_.size(); ++k) std::destroy_n(data_ + starts_[k], made_[k]);
    std::allocator<Remittance>().deallocate(data_, total_);
  }

  Remittance* data() const noexcept { return data_; }

  /// Cuts the room into parts that start at `starts`, in order, the first at
  /// 0; once, before any is built.
  void cutInto(std::vector<std::size_t> starts) {
    starts.push_back(total_);
    made_.assign(starts.size() - 1, 0);
    starts_ = std::move(starts);
  }

  /// Constructs the sets of part `k` in order, `make(i, at)` constructing
  /// the part's set i at `at`; those it made count also when it throws. One
  /// call for each part, on any thread.
  template <class Make>
  void build(std::size_t k, const Make& make) {
    Remittance* const first = data_ + starts_[k];
    const std::size_t count = starts_[k + 1] - starts_[k];
    std::size_t i = 0;
    // Written once, at the end: parts built at once count apart.
    struct Count {
      std::size_t& made;
      const std::size_t& i;
      ~Count() { made = i; }
    } counted{made_[k], i};
    for (; i < count; ++i) make(i, first + i);
  }

  /// Whether every part constructed every set of its own.
  bool whole() const noexcept {
    if (made_.empty()) return total_ == 0;
    for (std::size_t k = 0; k < made_.size(); ++k)
      if (made_[k] != starts_[k + 1] - starts_[k]) return false;
    return true;
  }

  /// Every set as one list, the room left empty; throws std::logic_error,
  /// keeping them, unless every part was built whole.
  Remittances take() && {
    if (!whole()) throw std::logic_error("A part of the sets' room was not built.");
    return Remittances(std::exchange(data_, nullptr), total_, total_);
  }

private:
  std::vector<std::size_t> starts_;  // of each part, then the end
  std::vector<std::size_t> made_;    // sets each part constructed, from its start
  std::size_t total_ = 0;
  Remittance* data_ = nullptr;
};

}  // namespace ERAParser::detail
