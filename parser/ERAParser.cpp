// The face of the parse: the text's store is made, then read whole or cut
// (split/Split.h); nothing else is decided here.

#include "parser/ERAParser.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "parser/read/SegmentReader.h"
#include "parser/split/Split.h"
#include "parser/Thresholds.h"

namespace ERAParser {

namespace {

using detail::Failure;
using detail::SegmentReader;
using detail::readWhole;

// Both routes share one store, which the remittances keep alive because their texts point into it.
// A Failure thrown while reading becomes the returned ERAError; other exceptions, such as
// std::bad_alloc, pass through to the caller.
Result parseStore(std::shared_ptr<TextStore> store, const Options& options, Traced* traced = nullptr) {
  if (options.arena) store->drawFrom(options.arena);
  if (traced) traced->pieces = 1;
  try {
    const std::string_view all = store->text();
    if (all.size() > SegmentReader::maximumTextSize) return ERAError::tooLarge();
    // Without `run` the count is 1 whatever was asked: threads = 8 with an empty `run` leaves even
    // a large text uncut, unless smallestPieces is set. With `run`, 0 counts as 1.
    const std::size_t threads = options.run ? std::max<std::size_t>(options.threads, 1) : 1;
    const bool split = options.smallestPieces || (threads > 1 && all.size() >= thresholds::cutFrom);
    // One thread gains nothing from tasks.
    Options pool;
    if (threads > 1) pool.run = options.run;
    pool.threads = threads;
    pool.smallestPieces = options.smallestPieces;
    if (!split) return readWhole(store, pool);
    return detail::readCut(store, options, pool, traced);
  } catch (Failure& failure) {
    // The error is a member of the caught object, so it would be copied without the explicit move.
    return std::move(failure.error);
  }
}

}  // namespace

// Copies the bytes, so the caller's buffer need not outlive the result; the temporary string
// selects the overload below.
Result parse(std::string_view text) { return parse(std::string(text)); }

Result parse(std::string&& text) { return parse(std::move(text), Options{}); }

Result parse(std::string&& text, const Options& options) {
  return parseStore(std::make_shared<TextStore>(std::move(text)), options);
}

Result parse(TextBuffer&& text, const Options& options) {
  return parseStore(std::make_shared<TextStore>(std::move(text)), options);
}

Traced parseTraced(std::string&& text, const Options& options) {
  Traced traced;
  // `pieces` and the flags are written through the pointer during the call, the result only after
  // it returns.
  traced.result = parseStore(std::make_shared<TextStore>(std::move(text)), options, &traced);
  return traced;
}

}  // namespace ERAParser
