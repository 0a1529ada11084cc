#pragma once

// The parser's face: parse a file's decoded text into its remittances, on
// the calling thread or cut into pieces on a pool. Everything else in
// parser/ serves it; README.md maps the files.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "parser/model/ERAError.h"
#include "parser/model/Remittance.h"
#include "parser/model/TextBuffer.h"

namespace ERAParser {

/// Every complete 835 transaction of a text, in file order, or the first failure.
using Result = std::variant<Remittances, ERAError>;

/// Parses the decoded text of one file (UTF-8; invalid sequences inside an
/// element become U+FFFD).
///
/// Returns every 835 transaction set as a `Remittance` (at least one), or the
/// first failure as an `ERAError`: `malformed` names the segment by its
/// 1-based number, `tooLarge` for a text of 32 MiB or more, `noTransactions`
/// when no 835 transaction set is complete. A file parses as a whole or fails
/// as a whole. Pure: keeps no global state, safe on any thread, throws
/// nothing but std::bad_alloc.
Result parse(std::string_view text);

/// The same, taking the text over: the remittances keep it as the store of
/// their texts, so no copy is made.
Result parse(std::string&& text);

/// How a parse may use threads.
struct Options {
  /// Calls task(0) .. task(count - 1), possibly several at once on other
  /// threads, and returns when all have returned. The tasks throw nothing.
  /// A task may call `run` again (a piece with a very long segment reads
  /// its entries so). It may throw (std::bad_alloc when it cannot start
  /// them), but only once none of its tasks runs any more. Empty: the text
  /// is read on the calling thread alone.
  std::function<void(std::size_t count, const std::function<void(std::size_t)>& task)> run;
  /// The threads `run` spreads tasks over; a large text is cut into a few
  /// pieces per thread, a small one is not cut.
  std::size_t threads = 1;
  /// Cuts at every segment whatever the text's size, for checks that the
  /// pieces join into what one run gives, and has the pieces construct the
  /// records of every list that spans them in place, however short, and the
  /// join construct the result's sets as it does a million, however few.
  /// With `run` empty, the pieces are read one after the other.
  bool smallestPieces = false;
  /// With smallestPieces: cuts only at the first segment at least this many
  /// bytes past the last cut, so that pieces hold several segments.
  std::size_t pieceBytes = 0;
  /// Where the model's arenas take their blocks first; none: the heap.
  std::shared_ptr<ArenaSource> arena;
};

/// The same, with the text cut between segments into pieces that are read
/// at once and joined in order. The result is the one `parse(text)` gives,
/// to the segment number of a failure.
Result parse(std::string&& text, const Options& options);

/// What `parse(text, options)` gives, and how many pieces it was read in:
/// 1 when the text was read whole, also after a cut whose assumptions about
/// the text before a piece did not hold. For tests and benchmarks.
struct Traced {
  Result result;
  std::size_t pieces = 1;
  /// A piece's records did not fill the slots that the count at its start
  /// kept for them, so the text was read whole: a count that reads the
  /// text otherwise than the parse does.
  bool misplaced = false;
  /// The text was cut and its pieces read, but an assumption of the cut
  /// did not hold, so it was read again whole.
  bool readAgain = false;
};
Traced parseTraced(std::string&& text, const Options& options);

/// The same on a text in memory its reader chose; the remittances keep it.
Result parse(TextBuffer&& text, const Options& options);

inline Result parse(const char* text) { return parse(std::string_view(text)); }

}  // namespace ERAParser
