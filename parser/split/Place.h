#pragma once

// The count before the parse of what each piece adds to the lists open at
// its start, and the slots it gives the pieces of each long list.

#include <memory>
#include <string_view>
#include <vector>

#include "parser/ERAParser.h"
#include "parser/model/Remittance.h"
#include "parser/model/TextStore.h"
#include "parser/read/SegmentReader.h"
#include "parser/split/Piece.h"
#include "parser/split/Placement.h"

namespace ERAParser::detail {

/// The placements of a cut text's largest lists, each piece after the
/// first of those a list spans given its slots from the counts of its start.
struct Placements {
  std::vector<std::unique_ptr<Placement<Claim>>> claims;
  std::vector<std::unique_ptr<Placement<Party>>> parties;
  std::vector<std::unique_ptr<Placement<ProviderAdjustment>>> providers;
  std::vector<std::unique_ptr<Placement<Service>>> services;
  std::vector<std::unique_ptr<Placement<Adjustment>>> adjustments;
};

/// Counts what each piece adds to the lists open at its start, and places
/// each of those lists that spans pieces and is long enough, giving the
/// pieces their slots.
Placements place(std::string_view all, const SegmentReader::Position& delimiters, std::vector<Piece>& pieces,
                 TextStore& store, const Options& options);

}  // namespace ERAParser::detail
