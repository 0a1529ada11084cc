// Where a text is cut, and the state each piece starts in: read backwards
// from the end of the piece before, a guess that the join checks.

#include "parser/split/Cut.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>  // memchr, memrchr
#include <optional>
#include <utility>

#include "parser/read/SegmentId.h"
#include "parser/split/Tasks.h"

namespace ERAParser::detail {

/// Where each piece after the first starts: the first segment that starts
/// at or past `step` bytes from the previous cut (`firstStep` for the first
/// cut), with the delimiters of `first`, from `first.offset` on. A step of 0
/// cuts at every segment.
void cut(std::string_view text, const SegmentReader::Position& first, std::size_t firstStep, std::size_t step,
         std::vector<Piece>& pieces) {
  const std::size_t n = text.size();
  const char* data = text.data();
  std::size_t last = first.offset;
  std::size_t search = first.offset;
  while (search < n) {
    const std::size_t from = std::max(search, last + (pieces.size() == 1 ? firstStep : step));
    if (from >= n) break;
    const void* hit = std::memchr(data + from, first.terminator, n - from);
    if (!hit) break;
    std::size_t q = static_cast<std::size_t>(static_cast<const char*>(hit) - data) + 1;
    while (q < n && SegmentReader::skippedBetweenSegments(data[q])) ++q;
    if (q >= n) break;
    search = q;
    pieces.back().limit = q;
    Piece& piece = pieces.emplace_back();
    piece.from = first;
    piece.from.offset = q;
    piece.limit = n;
    last = q;
  }
}

namespace {

/// The state that a segment of kind `id` leaves a run in, when it fixes one
/// whatever came before: those that open or close a set, a claim or a line,
/// and BPR.
constexpr std::optional<Start> stateOf(SegmentId id) {
  switch (id) {
    case SegmentId::ST: return Start::other;  // its BPR is still to come
    case SegmentId::BPR:
    case SegmentId::LX:
    case SegmentId::PLB: return Start::header;
    case SegmentId::CLP: return Start::claim;
    case SegmentId::SVC: return Start::line;
    case SegmentId::SE:
    case SegmentId::ISA:
    case SegmentId::GS:
    case SegmentId::GE:
    case SegmentId::IEA: return Start::outside;
    default: return std::nullopt;
  }
}

/// The state that a segment, without its terminator, leaves a run in.
std::optional<Start> stateAfter(std::string_view segment, char element) {
  return stateOf(identifierOf(segment, element));
}

// A bit for each pair of first bytes that a known identifier whose segment
// fixes the state starts with.
constexpr std::array<std::uint64_t, 1024> fixingPairs = [] {
  std::array<std::uint64_t, 1024> bits{};
  for (const KnownSegment& known : knownSegments) {
    if (!stateOf(known.id)) continue;
    const unsigned pair = (unsigned{static_cast<unsigned char>(known.identifier[0])} << 8) |
                          static_cast<unsigned char>(known.identifier[1]);
    bits[pair / 64] |= std::uint64_t{1} << (pair % 64);
  }
  return bits;
}();

/// Whether a segment that starts with `a` and `b` may be one whose kind
/// fixes the state: most are passed over on their first two bytes.
bool mayFixState(char a, char b) {
  const unsigned pair = (unsigned{static_cast<unsigned char>(a)} << 8) | static_cast<unsigned char>(b);
  return (fixingPairs[pair / 64] >> (pair % 64) & 1) != 0;
}

/// The state the last segment of [begin, end) that fixes one leaves, read
/// backwards with the delimiters of `at`; nullopt when none does. A guess:
/// the join checks it against what the piece before really ended in.
std::optional<Start> stateAtEnd(std::string_view text, std::size_t begin, std::size_t end,
                                const SegmentReader::Position& at) {
  const char* data = text.data();
  std::size_t limit = end;  // the end of the segment to look at next
  while (limit > begin) {
    // One segment may fill most of the text, so the terminator is searched for.
    const void* hit = ::memrchr(data + begin, at.terminator, limit - begin);
    const std::size_t terminator = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data) : begin;
    std::size_t start = hit ? terminator + 1 : begin;
    while (start < limit && SegmentReader::skippedBetweenSegments(data[start])) ++start;
    if (start + 1 < limit && mayFixState(data[start], data[start + 1]))
      if (const auto state = stateAfter(text.substr(start, limit - start), at.element)) return state;
    if (!hit) break;
    limit = terminator;
  }
  return std::nullopt;
}

}  // namespace


// Gives each piece after the first the state the text is in where it starts,
// from the state each piece but the last leaves at its end; a piece where no
// piece can start joins the one before it.
void giveStarts(std::string_view all, const SegmentReader::Position& delimiters, std::vector<Piece>& pieces,
                const Options& options) {
  std::vector<std::optional<Start>> ends(pieces.size() - 1);
  auto scan = [&](std::size_t k) { ends[k] = stateAtEnd(all, pieces[k].from.offset, pieces[k].limit, delimiters); };
  forEachTask(options.run, ends.size(), scan);
  Start state = Start::outside;  // what the text's start leaves with no segment read
  std::size_t kept = 1;
  for (std::size_t k = 1; k < pieces.size(); ++k) {
    // A piece with no segment that fixes the state leaves the one it began in.
    if (ends[k - 1]) state = *ends[k - 1];
    // A cut where no piece can start moves on a few segments, past an ST
    // to its BPR: in a text of one short set after another, every cut a
    // size gives may fall at the same place in a set.
    Piece& piece = pieces[k];
    for (int moves = 0; state == Start::other && moves < 8 && piece.from.offset < piece.limit; ++moves) {
      const std::size_t at = piece.from.offset;
      const std::size_t terminator = all.find(delimiters.terminator, at);
      if (terminator == std::string_view::npos || terminator >= piece.limit) break;
      if (const auto after = stateAfter(all.substr(at, terminator - at), delimiters.element)) state = *after;
      std::size_t next = terminator + 1;
      while (next < all.size() && SegmentReader::skippedBetweenSegments(all[next])) ++next;
      piece.from.offset = next;
      pieces[kept - 1].limit = next;
    }
    if (state == Start::other || piece.from.offset >= piece.limit) {
      pieces[kept - 1].limit = piece.limit;
      continue;
    }
    pieces[k].start = state;
    if (kept != k) pieces[kept] = std::move(pieces[k]);
    ++kept;
  }
  pieces.resize(kept);
}

}  // namespace ERAParser::detail
