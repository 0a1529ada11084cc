#pragma once

// The sizes at which the parser takes another path: a text read whole or
// cut, a list copied on one thread or on every core, room taken at once,
// large pages. Each is named for what it decides; none changes what a parse
// gives, only how soon and in how much memory.

#include <cstddef>

namespace ERAParser::thresholds {

// Whole or cut (split/Split.cpp).

/// A text this long or longer is cut into pieces when there are threads:
/// below it, starting them costs more than they gain.
inline constexpr std::size_t cutFrom = std::size_t{1} << 20;
/// The fewest bytes of a piece.
inline constexpr std::size_t smallestPiece = std::size_t{128} << 10;
/// Pieces per thread, so that a slow piece does not hold the others up.
inline constexpr std::size_t piecesPerThread = 2;
/// The first piece is this many times shorter than the others: its records
/// of a list that spans pieces are copied at the join, the others' are built
/// where the list has them.
inline constexpr std::size_t firstPieceShare = 4;

// Room a run takes at once (run/).

/// A builder whose records take this many bytes takes room for as many as
/// the rest of the text can hold (Run::makeRoom); kept small, since the
/// blocks it doubled through stay with each thread's heap.
inline constexpr std::size_t builderRoomFrom = std::size_t{1} << 16;
/// A run that has read this many sets takes room for as many as the rest of
/// the text can hold.
inline constexpr std::size_t setsRoomFrom = std::size_t{1} << 12;
/// A level's dates are found through an index from this many qualifiers on,
/// by a scan of them all below it.
inline constexpr std::size_t datesIndexedFrom = 16;

// A CAS or PLB read on every core (split/LongSegments.h).

/// A segment whose entries from the first of a group on take this many
/// bytes is read on every core...
inline constexpr std::size_t longSegmentFrom = std::size_t{1} << 20;
/// ... and one with fewer entries than this is never that long.
inline constexpr std::size_t longSegmentLeastEntries = std::size_t{1} << 12;
/// The bytes of entries each task reads, about.
inline constexpr std::size_t longSegmentRange = std::size_t{256} << 10;
/// The most tasks one segment is read in.
inline constexpr std::size_t longSegmentMostRanges = 256;

// The join (split/).

/// From this many records a join copies a list on every core: one thread
/// faulting in a fresh list of millions takes longer than parsing them did.
inline constexpr std::size_t joinOnPoolFrom = std::size_t{1} << 16;
/// From this many records of a list in the pieces after the first of those
/// it spans, the pieces construct them in place: copied into one list at the
/// join, they would be written twice, on fresh pages both times.
inline constexpr std::size_t placeFrom = joinOnPoolFrom;
/// Records per task when a list is copied on the pool.
inline constexpr std::size_t copySlice = std::size_t{1} << 13;
/// Records per round when the lists of many pieces are copied into one.
inline constexpr std::size_t copyRound = std::size_t{1} << 18;
/// From this many bytes of sets, a join moves them into the result on every
/// core...
inline constexpr std::size_t gatherOnPoolFrom = std::size_t{4} << 20;
/// ... in rounds of about so many sets...
inline constexpr std::size_t gatherRound = std::size_t{1} << 19;
/// ... in slices that end where a large page of the result ends.
inline constexpr std::size_t gatherPage = std::size_t{2} << 20;
/// From this many dates of one set in several pieces, they are merged on
/// every core.
inline constexpr std::size_t datesOnPoolFrom = std::size_t{1} << 14;

// The store (model/TextStore.h).

/// A list the parser built in a block of this many bytes or more is taken
/// over where it lies rather than copied into the arena.
inline constexpr std::size_t adoptFrom = std::size_t{1} << 20;
/// Blocks from this size on are worth large pages: at most the last large
/// page of one is partly filled, and few blocks are this large.
inline constexpr std::size_t largePagesFrom = std::size_t{4} << 20;

}  // namespace ERAParser::thresholds
