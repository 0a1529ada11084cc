#pragma once

// Where the records of a list that spans pieces go: slots counted before the
// parse (Placement), or each piece's list, copied into one at the join
// (PieceLists).

#include <cstddef>
#include <utility>
#include <vector>

#include "parser/model/List.h"
#include "parser/model/TextStore.h"
#include "parser/run/Builders.h"
#include "parser/split/Tasks.h"
#include "parser/Thresholds.h"

namespace ERAParser::detail {

/// Slots, in one block of the result's store, for the records of a list
/// that spans pieces (the claims of a set, the lines of a claim, ...), counted
/// before the parse so that each piece after the first constructs its
/// records where the list will have them. The first piece's records are
/// known only once it is read; they are moved in at the end of the first
/// `firstRoom` slots, and the list starts there.
template <class T>
struct Placement {
  T* slots = nullptr;
  std::size_t firstRoom = 0;  // at least the first piece's records
  std::size_t room = 0;       // every slot
  std::size_t first = 0;      // the list's first slot, once the first piece's are in

  /// Moves `records`, the first piece's, into their slots, on `run` when
  /// they are many; `open` more of its records are still to come, each to
  /// its slot after them. False when they do not fit.
  bool placeFirst(const List<T>& records, std::size_t open, const Runner& run) {
    const std::size_t n = records.size();
    if (n + open > firstRoom) return false;
    first = firstRoom - n - open;
    copyLists(
        1, [&](std::size_t) { return records.begin(); }, [&](std::size_t) { return n; }, slots + first,
        n >= thresholds::joinOnPoolFrom ? run : Runner{}, [](std::size_t) {});
    return true;
  }
  /// The list of every slot from the first, all filled.
  List<T> list() { return TextStore::listAt(slots + first, room - first); }
};

/// The records a piece and those after it add to one list of an open claim
/// (its lines, or the adjustments and remarks of its open target): each
/// piece's list stays where the piece built it until the list is complete,
/// then all are copied into one block on every core at once.
template <class T>
class PieceLists {
public:
  PieceLists() = default;
  explicit PieceLists(List<T>&& first) : first_(std::move(first)) {}

  bool empty() const noexcept { return !placement_ && first_.empty() && later_.empty(); }

  /// From now on the records lie in the slots of `placement`, whose later
  /// pieces fill theirs: moves the first piece's records in. Throws
  /// Misplaced when they are not one piece's or do not fit.
  void place(Placement<T>& placement, const Runner& run) {
    if (!later_.empty() || !placement.placeFirst(first_, 0, run)) throw Misplaced{};
    if (!first_.empty()) last_ = placement.slots + placement.first + first_.size() - 1;
    free(first_, nullptr);
    placement_ = &placement;
  }
  bool placed() const noexcept { return placement_ != nullptr; }
  /// A later piece filled slots up to `end`.
  void placedUpTo(T* end) { last_ = end - 1; }

  /// Adds the records of `from`, which `home` holds or took from its
  /// piece's run, after the others; leaves `from` empty.
  void add(List<T>& from, TextStore* home) {
    if (from.empty()) return;
    if (placement_) throw Misplaced{};  // a placed piece's records are in their slots
    if (empty() && from.capacity() != 0) {
      first_ = std::move(from);  // a builder: its records stay where they are
      return;
    }
    later_.push_back(Later{std::move(from), home});
  }
  /// Adds the lists of `from`, all of one later piece whose store is `home`.
  void add(PieceLists& from, TextStore* home) {
    add(from.first_, home);
    for (Later& l : from.later_) later_.push_back(std::move(l));
    from.later_.clear();
  }

  /// The last record, to be written: it lies in a builder.
  T& back() {
    if (placement_) return *last_;
    return later_.empty() ? first_.back() : later_.back().records.back();
  }

  /// The records in order, kept as long as `store`; leaves this empty.
  /// Lists kept by a piece stay where they lie: its store lives as long.
  List<T> take(TextStore& store, const Runner& run) {
    if (placement_) return std::exchange(placement_, nullptr)->list();
    if (later_.empty()) return first_.capacity() == 0 ? std::move(first_) : store.keep(first_);
    std::size_t total = first_.size();
    for (const Later& l : later_) total += l.records.size();
    List<T> all = store.build<T>(total, [&](T* records) {
      // Read through const: a write would copy a borrowed list first.
      auto listOf = [&](std::size_t k) -> const List<T>& {
        return k == 0 ? std::as_const(first_) : std::as_const(later_[k - 1].records);
      };
      copyLists(
          later_.size() + 1, [&](std::size_t k) { return listOf(k).begin(); },
          [&](std::size_t k) { return listOf(k).size(); }, records, run, [&](std::size_t k) {
            if (k == 0) return free(first_, nullptr);
            free(later_[k - 1].records, later_[k - 1].home);
          });
    });
    later_.clear();
    return all;
  }

private:
  struct Later {
    List<T> records;
    TextStore* home;
  };

  /// Frees a list once copied: a builder's block without a pass over its
  /// records, which own nothing; a list kept by `home`, if it took it over.
  static void free(List<T>& list, TextStore* home) {
    if (list.capacity() != 0)
      TextStore::discard(list);
    else if (home)
      home->drop(list);
    else
      list = List<T>{};
  }

  List<T> first_;
  std::vector<Later> later_;
  Placement<T>* placement_ = nullptr;  // where the records lie, once placed
  T* last_ = nullptr;                  // the last of them
};

}  // namespace ERAParser::detail
