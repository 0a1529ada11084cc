#pragma once

// The sets of every piece moved in order into the result, on every core when
// they are many, each given the envelopes the join knew before its piece.

#include <cstdint>
#include <memory>
#include <vector>

#include "parser/ERAParser.h"
#include "parser/model/Remittance.h"
#include "parser/split/Piece.h"
#include "parser/split/Tasks.h"

namespace ERAParser::detail {

/// Gives `r` the envelopes the join knew before its piece, those that
/// `fromBefore` (fromBefore* bits) says its ST came before.
void fillEnvelope(Remittance& r, std::uint8_t fromBefore, const Held<Interchange>& interchange,
                  const Held<FunctionalGroup>& group);

/// Sets that one piece finished, or the join: the envelopes the join knew
/// before the piece go to those whose ST came before its first envelope
/// segment, as the sets move into the result.
struct DoneSets {
  Remittances sets;
  std::vector<std::uint8_t> envelopeOf;  // per set, fromBefore* bits; empty: none to fill in
  Held<Interchange> interchange;
  Held<FunctionalGroup> group;

  void fill(std::size_t from, std::size_t to) {
    if (!envelopeOf.empty())
      for (std::size_t i = from; i < to; ++i) fillEnvelope(sets[i], envelopeOf[i], interchange, group);
  }
};

/// The sets of `runs` in order in one list, each keeping `store` and given
/// its envelopes; each run is freed once moved, so that a text of a million
/// sets does not hold them twice.
/// With `always`, however few the sets, they are built as many are.
Remittances gathered(std::vector<DoneSets>& runs, const std::shared_ptr<TextStore>& store, const Runner& run,
                     bool always);

}  // namespace ERAParser::detail
