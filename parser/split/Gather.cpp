// The sets of every piece moved into the result in order: one after another
// when they are few, on every core into a SetRoom when many.

#include "parser/split/Gather.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>  // make_move_iterator
#include <new>  // placement new

#include "parser/split/SetRoom.h"
#include "parser/Thresholds.h"

namespace ERAParser::detail {

void fillEnvelope(Remittance& r, std::uint8_t fromBefore, const Held<Interchange>& interchange,
                  const Held<FunctionalGroup>& group) {
  if (fromBefore & fromBeforeInterchange) r.interchange = interchange;
  if (fromBefore & fromBeforeGroup) r.group = group;
}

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
  // The pool constructs every set in a room of the result's own, in slices
  // that end where a large page of the room ends, so that two threads
  // seldom fault one page in and no thread builds the list empty first. In
  // rounds, so that few sets are held twice at once: a run is freed by the
  // slice that moves its last sets. A slice's sets count their store on a
  // counter of the slice's own, which keeps the store: millions of counts on
  // one counter from every thread would queue for it. Should anything fail,
  // the room destroys the sets it holds and the runs the others.
  struct Slice {
    std::size_t run;
    std::size_t from;
    std::size_t count;
  };
  SetRoom room(total);
  store->preferLargePages(room.data(), total * sizeof(Remittance));
  std::vector<Slice> slices;
  std::vector<std::size_t> starts;        // of each slice in the room
  std::vector<std::size_t> rounds{0};     // the first slice of each round, then the end
  std::vector<std::atomic<std::size_t>> unmoved(runs.size());  // slices of each run still to move
  const auto address = reinterpret_cast<std::uintptr_t>(room.data());
  for (std::size_t k = 0, to = 0, inRound = 0; k < runs.size(); to += runs[k++].sets.size()) {
    std::size_t parts = 0;
    for (std::size_t at = 0; at < runs[k].sets.size(); ++parts) {
      // Up to the set that crosses the next boundary of a large page.
      const std::uintptr_t set = address + (to + at) * sizeof(Remittance);
      const std::size_t bytes = thresholds::gatherPage - set % thresholds::gatherPage;
      const std::size_t count = std::min((bytes + sizeof(Remittance) - 1) / sizeof(Remittance), runs[k].sets.size() - at);
      slices.push_back(Slice{k, at, count});
      starts.push_back(to + at);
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
  room.cutInto(std::move(starts));
  std::vector<std::shared_ptr<const TextStore>> keepers(slices.size());
  for (auto& keeper : keepers)
    keeper = std::shared_ptr<const TextStore>(std::make_shared<std::shared_ptr<TextStore>>(store), store.get());

  auto move = [&](std::size_t s) {
    const Slice& slice = slices[s];
    DoneSets& done = runs[slice.run];
    done.fill(slice.from, slice.from + slice.count);
    Remittance* const from = done.sets.data() + slice.from;
    room.build(s, [&](std::size_t i, Remittance* at) {
      ::new (static_cast<void*>(at)) Remittance(std::move(from[i]));
      at->source = keepers[s];
    });
    if (unmoved[slice.run].fetch_sub(1, std::memory_order_acq_rel) == 1) Remittances().swap(done.sets);
  };
  for (std::size_t r = 0; r + 1 < rounds.size(); ++r)
    forEachTask(run, rounds[r + 1] - rounds[r], [&](std::size_t task) { move(rounds[r] + task); });
  return std::move(room).take();
}

}  // namespace ERAParser::detail
