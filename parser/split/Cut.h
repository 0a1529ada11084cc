#pragma once

// The cut of a text into pieces between segments, and the state each piece
// starts in, guessed from the segments before it.

#include <cstddef>
#include <string_view>
#include <vector>

#include "parser/ERAParser.h"
#include "parser/read/SegmentReader.h"
#include "parser/split/Piece.h"

namespace ERAParser::detail {

/// Where each piece after the first starts: the first segment that starts
/// at or past `step` bytes from the previous cut (`firstStep` for the first
/// cut), with the delimiters of `first`, from `first.offset` on. A step of 0
/// cuts at every segment.
void cut(std::string_view text, const SegmentReader::Position& first, std::size_t firstStep, std::size_t step,
         std::vector<Piece>& pieces);


// Gives each piece after the first the state the text is in where it starts,
// from the state each piece but the last leaves at its end; a piece where no
// piece can start joins the one before it.
void giveStarts(std::string_view all, const SegmentReader::Position& delimiters, std::vector<Piece>& pieces,
                const Options& options);

}  // namespace ERAParser::detail
