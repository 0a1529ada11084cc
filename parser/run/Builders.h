#pragma once

// The builders of a run's lists: records in a builder of their own, or in
// the slots a cut text gave the piece; and the fewest bytes of text that add
// one more record, which bound the room a builder takes.

#include <cstddef>
#include <new>  // placement new
#include <utility>

#include "parser/model/List.h"
#include "parser/model/TextStore.h"
#include "parser/Thresholds.h"

namespace ERAParser::detail {


// The fewest bytes of text that can add one more record: "CLP***0*0~",
// "SVC**0*0~", and a reason and an amount ("*A*1") in CAS or PLB.
constexpr std::size_t minimalCLP = 10;
constexpr std::size_t minimalSVC = 9;
constexpr std::size_t minimalPair = 4;
constexpr std::size_t minimalN1 = 3;  // "N1~"
constexpr std::size_t minimalLQ = 8;  // "LQ*HE*A~"
// "ST*835*1~BPR**0~SE*3*1~": the least text of one more transaction set.
constexpr std::size_t minimalTransaction = 23;

/// Thrown where a piece's records do not fill the slots the count before
/// the parse kept for them: the join gives up, and one run reads the text.
struct Misplaced {};

template <class T>
struct Placement;

/// One piece's slots in a Placement.
template <class T>
struct Slots {
  Placement<T>* plan = nullptr;  // none: the piece builds the list itself
  T* first = nullptr;
  std::size_t room = 0;
};

/// The records of one list as a run builds them: in a builder of its own,
/// or in slots of a Placement, `room` of them, which must all be filled
/// before the list is kept.
template <class T>
class Building {
public:
  void placeIn(const Slots<T>& slots) {
    if (!slots.plan) return;
    slots_ = slots.first;
    room_ = slots.room;
    used_ = 0;
  }
  std::size_t size() const { return slots_ ? used_ : list_.size(); }
  T& operator[](std::size_t k) { return slots_ ? slots_[k] : list_[k]; }
  T& emplace_back() {
    if (!slots_) return list_.emplace_back();
    return *new (nextSlot()) T();
  }
  void push_back(T&& record) {
    if (!slots_) return list_.push_back(std::move(record));
    new (nextSlot()) T(std::move(record));
  }
  /// List::appendMade, into the slots while placing: there when `most` fit,
  /// else made apart and moved in.
  template <class Fill>
  void appendMade(std::size_t most, Fill&& fill) {
    if (!slots_) return list_.appendMade(most, std::forward<Fill>(fill));
    if (most <= room_ - used_) {
      used_ += fill(slots_ + used_);
      return;
    }
    List<T> apart;
    apart.appendMade(most, std::forward<Fill>(fill));
    for (T& record : apart) new (nextSlot()) T(std::move(record));
  }
  /// Drops the last record, moved out; its slot is the join's to fill.
  void handOver() {
    if (!slots_) return list_.resize(list_.size() - 1);
    slots_[used_ - 1].~T();
  }
  /// The builder, for makeRoom; empty while placing.
  List<T>& builder() { return list_; }
  /// The records built, as TextStore::keep keeps them, or nothing once
  /// placed; builds in the builder from then on.
  List<T> keep(TextStore& store) {
    if (!slots_) return store.keep(list_);
    endPlacing();
    return {};
  }
  /// The builder itself, left empty; nothing once placed.
  List<T> take() {
    if (!slots_) return std::move(list_);
    endPlacing();
    return {};
  }

private:
  T* nextSlot() {
    if (used_ == room_) throw Misplaced{};
    return slots_ + used_++;
  }
  void endPlacing() {
    if (used_ != room_) throw Misplaced{};
    slots_ = nullptr;
  }

  List<T> list_;
  T* slots_ = nullptr;
  std::size_t room_ = 0;
  std::size_t used_ = 0;
};

}  // namespace ERAParser::detail
