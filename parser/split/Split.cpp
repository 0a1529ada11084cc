// Reading whole and reading cut: the cut, the starts, the count, the pieces
// read on the pool, the join, and the read again whole when a guess failed.

#include "parser/split/Split.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "parser/read/SegmentReader.h"
#include "parser/run/Run.h"
#include "parser/split/Cut.h"
#include "parser/split/Join.h"
#include "parser/split/Place.h"
#include "parser/split/Tasks.h"
#include "parser/Thresholds.h"

namespace ERAParser::detail {


Result readWhole(const std::shared_ptr<TextStore>& store, const Options& pool) {
  std::vector<Piece> pieces(1);
  pieces[0].limit = store->text().size();
  Run(*store, SegmentReader(store->text()), Start::text, pool.run).read(pieces[0]);
  return *join(pieces, store, pool);
}

Result readCut(const std::shared_ptr<TextStore>& store, const Options& options, const Options& pool, Traced* traced) {
  const std::string_view all = store->text();
  const std::size_t threads = pool.threads;
  std::vector<Piece> pieces(1);
  pieces[0].limit = all.size();
  SegmentReader::Position delimiters;
  try {
    // The delimiters after the first segment, its ISA's in a well-formed
    // file, are taken for every cut; the join checks that they held.
    SegmentReader first(all);
    if (first.next()) {
      const std::size_t step =
          options.smallestPieces ? options.pieceBytes : std::max(thresholds::smallestPiece, all.size() / (threads * thresholds::piecesPerThread));
      delimiters = first.position();
      // The first piece's records of a list that spans pieces are copied
      // at the join, the others' built where the list has them: it is cut short.
      cut(all, delimiters, options.smallestPieces ? step : step / thresholds::firstPieceShare, step, pieces);
    }
  } catch (Failure&) {
    return readWhole(store, pool);  // the same failure, found where one run finds it
  }
  if (pieces.size() > 1) giveStarts(all, delimiters, pieces, options);
  if (pieces.size() == 1) return readWhole(store, pool);
  const Placements placements = place(all, delimiters, pieces, *store, options);

  auto readPiece = [&](std::size_t k) {
    Piece& piece = pieces[k];
    try {
      if (k == 0) {
        SegmentReader reader(all);
        reader.stopBefore(piece.limit);
        Run(*store, reader, Start::text, pool.run).read(piece);
      } else {
        piece.store = std::make_unique<TextStore>(all);
        if (options.arena) piece.store->drawFrom(options.arena);
        Run run(*piece.store, SegmentReader(all, piece.from, piece.limit), piece.start, pool.run);
        run.place(piece);
        run.read(piece);
      }
    } catch (Misplaced&) {
      piece.misplaced = true;
    } catch (...) {
      piece.thrown = std::current_exception();
    }
  };
  forEachTask(options.run, pieces.size(), readPiece);

  std::optional<Result> joinedResult;
  bool misplaced = false;
  try {
    joinedResult = join(pieces, store, pool);
  } catch (Misplaced&) {
    misplaced = true;
  }
  if (traced)
    traced->misplaced =
        misplaced || std::any_of(pieces.begin(), pieces.end(), [](const Piece& piece) { return piece.misplaced; });
  if (!joinedResult) {
    // What the pieces built is of no use: the text is read again into a
    // store as it was made, not beside what they left in it.
    for (Piece& piece : pieces)
      if (piece.store) piece.store->discardModel();
    pieces.clear();
    store->discardModel();
    if (traced) traced->readAgain = true;
    return readWhole(store, pool);
  }
  if (traced) traced->pieces = pieces.size();
  for (Piece& piece : pieces)
    if (piece.store) store->adopt(std::move(piece.store));
  return std::move(*joinedResult);
}

}  // namespace ERAParser::detail
