#include "parser/split/Gather.h"
#include "parser/Thresholds.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <iterator>  // forward_iterator_tag, make_move_iterator
#include <new>  // placement new

namespace ERAParser::detail {


void fillEnvelope(Remittance& r, std::uint8_t fromBefore, const Held<Interchange>& interchange,
                  const Held<FunctionalGroup>& group) {
  if (fromBefore & fromBeforeInterchange) r.interchange = interchange;
  if (fromBefore & fromBeforeGroup) r.group = group;
}

namespace {

/// `UnbuiltSet`s from `UnbuiltSets(0)` to `UnbuiltSets(count)`: a list made
/// from them holds no set yet, and each must be constructed in place before
/// the list is read or destroyed.
class UnbuiltSets {
public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = UnbuiltSet;
  using difference_type = std::ptrdiff_t;
  using pointer = const UnbuiltSet*;
  using reference = UnbuiltSet;

  UnbuiltSets() = default;
  explicit UnbuiltSets(std::size_t at) noexcept : at_(at) {}
  UnbuiltSet operator*() const noexcept { return {}; }
  UnbuiltSets& operator++() noexcept {
    ++at_;
    return *this;
  }
  UnbuiltSets operator++(int) noexcept { return UnbuiltSets(at_++); }
  friend bool operator==(const UnbuiltSets&, const UnbuiltSets&) noexcept = default;

private:
  std::size_t at_ = 0;
};

}  // namespace

/// The sets of `runs` in order in one list, each keeping `store` and given
/// its envelopes; each run is freed once moved, so that a text of a million
/// sets does not hold them twice.
/// With `always`, however few the sets, they are built as many are.
Remittances gathered(std::vector<DoneSets>& runs, const std::shared_ptr<TextStore>& store, const Runner& run,
                     bool always) {
  Remittances all;
  auto keepStore = [&store](Remittances::iterator from, Remittances::iterator to) {
    for (; from != to; ++from) from->source = store;
  };
  if (runs.size() == 1) {
    // One text of many sets in one piece: its list is the result, not a copy.
    runs[0].fill(0, runs[0].sets.size());
    all = std::move(runs[0].sets);
    keepStore(all.begin(), all.end());
    return all;
  }
  std::size_t total = 0;
  for (const DoneSets& done : runs) total += done.sets.size();
  if (!always && (!run || total * sizeof(Remittance) < thresholds::gatherOnPoolFrom)) {
    all.reserve(total);
    store->preferLargePages(all.data(), total * sizeof(Remittance));
    for (DoneSets& done : runs) {
      const std::size_t from = all.size();
      done.fill(0, done.sets.size());
      all.insert(all.end(), std::make_move_iterator(done.sets.begin()), std::make_move_iterator(done.sets.end()));
      keepStore(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
      Remittances().swap(done.sets);
    }
    return all;
  }
  // The result's room is made raw and the pool constructs every set in it,
  // in slices that end where a large page of the room ends, so that two
  // threads seldom fault one page in and no thread builds the list empty
  // first. In rounds, so that few sets are held twice at once: a run is
  // freed by the slice that moves its last sets. A slice's sets count their
  // store on a counter of the slice's own, which keeps the store: millions
  // of counts on one counter from every thread would queue for it.
  struct Slice {
    std::size_t run;
    std::size_t from;
    std::size_t count;
    std::size_t to;
  };
  // Everything that may fail is made before the room: once it is made, it
  // must be filled whole.
  const std::size_t mostSlices = runs.size() + total * sizeof(Remittance) / thresholds::gatherPage + 2;
  std::vector<Slice> slices;
  slices.reserve(mostSlices);
  std::vector<std::size_t> rounds;  // the first slice of each round, then the end
  rounds.reserve(mostSlices + 1);
  std::vector<std::shared_ptr<const TextStore>> keepers(mostSlices);
  for (auto& keeper : keepers)
    keeper = std::shared_ptr<const TextStore>(std::make_shared<std::shared_ptr<TextStore>>(store), store.get());
  std::vector<char> moved(mostSlices, 0);
  std::vector<std::atomic<std::size_t>> unmoved(runs.size());

  all = Remittances(UnbuiltSets(0), UnbuiltSets(total));
  store->preferLargePages(all.data(), total * sizeof(Remittance));
  const auto room = reinterpret_cast<std::uintptr_t>(all.data());
  rounds.push_back(0);
  for (std::size_t k = 0, to = 0, inRound = 0; k < runs.size(); to += runs[k++].sets.size()) {
    std::size_t parts = 0;
    for (std::size_t at = 0; at < runs[k].sets.size(); ++parts) {
      // Up to the set that crosses the next boundary of a large page.
      const std::uintptr_t address = room + (to + at) * sizeof(Remittance);
      const std::size_t bytes = thresholds::gatherPage - address % thresholds::gatherPage;
      const std::size_t count = std::min((bytes + sizeof(Remittance) - 1) / sizeof(Remittance), runs[k].sets.size() - at);
      slices.push_back(Slice{k, at, count, to + at});
      at += count;
      inRound += count;
      if (inRound >= thresholds::gatherRound) {
        rounds.push_back(slices.size());
        inRound = 0;
      }
    }
    unmoved[k].store(parts, std::memory_order_relaxed);
  }
  if (rounds.back() != slices.size()) rounds.push_back(slices.size());

  auto move = [&](std::size_t s) {
    const Slice& slice = slices[s];
    DoneSets& done = runs[slice.run];
    done.fill(slice.from, slice.from + slice.count);
    Remittance* into = all.data() + slice.to;
    Remittance* from = done.sets.data() + slice.from;
    for (std::size_t i = 0; i < slice.count; ++i) {
      Remittance* set = ::new (static_cast<void*>(into + i)) Remittance(std::move(from[i]));
      set->source = keepers[s];
    }
    moved[s] = 1;
    if (unmoved[slice.run].fetch_sub(1, std::memory_order_acq_rel) == 1) Remittances().swap(done.sets);
  };
  try {
    for (std::size_t r = 0; r + 1 < rounds.size(); ++r)
      forEachTask(run, rounds[r + 1] - rounds[r], [&](std::size_t task) { move(rounds[r] + task); });
  } catch (...) {
    // The pool could not start a round: its sets are built here, so that
    // the list is whole when it is freed.
    for (std::size_t s = 0; s < slices.size(); ++s)
      if (!moved[s]) move(s);
    throw;
  }
  return all;
}

}  // namespace ERAParser::detail
