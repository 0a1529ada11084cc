#pragma once

// The two ways a text is read: whole, by one run, or cut into pieces read at
// once and joined.

#include <memory>

#include "parser/ERAParser.h"
#include "parser/model/TextStore.h"

namespace ERAParser::detail {

/// The text of `store` read by one run. `pool` runs the long segments' tasks.
Result readWhole(const std::shared_ptr<TextStore>& store, const Options& pool);

/// The text of `store` cut between segments into pieces that are read on
/// the pool and joined; read whole when the cut's guesses do not hold.
/// `options` as the caller gave them, `pool` as the parse uses them.
Result readCut(const std::shared_ptr<TextStore>& store, const Options& options, const Options& pool, Traced* traced);

}  // namespace ERAParser::detail
