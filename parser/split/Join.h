#pragma once

// The join of the pieces of a cut text into the result one run gives, and
// the merge of a set's dates across pieces.

#include <memory>
#include <optional>
#include <vector>

#include "parser/ERAParser.h"
#include "parser/model/DateList.h"
#include "parser/model/TextStore.h"
#include "parser/split/Piece.h"

namespace ERAParser::detail {

/// The dates of every piece of a set, a later one under a qualifier
/// replacing the earlier, in the order of their first qualifiers. Many dates
/// are merged on the threads of `pool`, each taking the qualifiers of one
/// share of the hashes.
DateList joinedDates(std::vector<SetLists>& chunks, TextStore& store, const Options& pool);

/// Joins the pieces in order into the result one run over the whole text
/// gives, checking what each piece took for granted about the text before
/// it; nullopt when a guess did not hold.
std::optional<Result> join(std::vector<Piece>& pieces, const std::shared_ptr<TextStore>& store, const Options& pool);

}  // namespace ERAParser::detail
