// The count before the parse: what each piece adds to the lists open at its
// start, read from the segments' identifiers and entries, and the slots it
// is given for a list long enough to be built in place.

#include "parser/split/Place.h"

#include <algorithm>
#include <array>
#include <bit>  // countr_zero
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "parser/read/SegmentId.h"
#include "parser/run/Builders.h"
#include "parser/split/Tasks.h"
#include "parser/Thresholds.h"

namespace ERAParser::detail {

namespace {

/// What a piece that starts inside a set adds to the lists open at its
/// start, counted before the parse from the segments' identifiers and, for
/// CAS and PLB, their entries: the claims of the set (a CLP each, up to the
/// segment that ends the set), its parties (an N1 each) and its provider
/// adjustments (a PLB pair that is not blank); the lines of the claim open
/// there (an SVC each, up to the claim's end); the adjustments of the line
/// or claim open there (a CAS triple with a reason, up to the next line or
/// the claim's end). A guess like the piece's start: the pieces check that
/// their records fill the slots these counts give.
struct HeadCount {
  std::size_t claims = 0;
  std::size_t parties = 0;
  std::size_t providers = 0;
  std::size_t services = 0;
  std::size_t adjustments = 0;
  bool setEnds = false;     // the set ends in the piece
  bool claimEnds = false;   // the claim open at its start ends in it
  bool targetEnds = false;  // the line or claim open at its start gets no more adjustments
};

/// Whether `raw` reads as an empty element.
bool blank(std::string_view raw) {
  const auto element = SegmentReader::trimmedUndecoded(raw);
  return element && element->empty();
}

/// The groups of `width` elements from element `first` on in `segment`
/// (without its terminator) that `counts` says add a record; a short last
/// group gets empty elements.
template <std::size_t Width, class Counts>
std::size_t countGroups(std::string_view segment, char separator, std::size_t first, const Counts& counts) {
  std::array<std::string_view, Width> group;
  std::size_t filled = 0;
  std::size_t made = 0;
  std::size_t element = 0;
  std::size_t from = 0;
  // A loop over the bytes: entries are a few bytes, a call each costs more.
  for (std::size_t at = 0; at <= segment.size(); ++at) {
    if (at < segment.size() && segment[at] != separator) continue;
    if (element++ >= first) {
      group[filled++] = segment.substr(from, at - from);
      if (filled == Width) {
        if (counts(group)) ++made;
        filled = 0;
      }
    }
    from = at + 1;
  }
  if (filled != 0) {
    for (std::size_t k = filled; k < Width; ++k) group[k] = {};
    if (counts(group)) ++made;
  }
  return made;
}

/// Calls `f` with each segment (without its terminator) that starts in
/// [begin, end), in order, until it returns false; a segment starts past
/// white space, as a reader's does. The terminators are found 64 bytes at
/// a time: most segments are a few bytes, a call each costs more.
template <class F>
void forEachSegment(std::string_view text, std::size_t begin, std::size_t end, char terminator, const F& f) {
  const char* data = text.data();
  std::size_t p = begin;  // where the next segment starts
  auto ends = [&](std::size_t t) {
    if (t < p) return true;  // passed over as white space
    if (!f(text.substr(p, t - p))) return false;
    p = t + 1;
    while (p < end && SegmentReader::skippedBetweenSegments(data[p])) ++p;
    return true;
  };
  std::size_t block = begin;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(terminator);
  for (; block + 64 <= end; block += 64) {
    std::uint64_t found = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + block + 16 * k));
      const auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
      found |= std::uint64_t{bits} << (16 * k);
    }
    for (; found != 0; found &= found - 1)
      if (!ends(block + static_cast<std::size_t>(std::countr_zero(found)))) return;
  }
#endif
  for (; block < end; ++block)
    if (data[block] == terminator && !ends(block)) return;
  if (p < end) f(text.substr(p, end - p));
}

// The first bytes of the known identifiers.
constexpr std::array<bool, 256> knownFirst = [] {
  std::array<bool, 256> first{};
  for (const KnownSegment& known : knownSegments) first[static_cast<unsigned char>(known.identifier[0])] = true;
  return first;
}();

/// The identifier of `segment` for a head count: other for most segments,
/// on their first byte; a plain two- or three-letter identifier read where
/// it lies; else as a reader trims it.
SegmentId countedIdentifier(std::string_view segment, char element) {
  if (segment.empty()) return SegmentId::other;
  const auto first = static_cast<unsigned char>(segment[0]);
  if (!knownFirst[first]) {
    // White space that trimming takes away before one.
    if (segment[0] == '\v' || segment[0] == '\f' || first >= 0x80) return identifierOf(segment, element);
    return SegmentId::other;
  }
  if (segment.starts_with("ISA")) return SegmentId::ISA;
  auto plain = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  for (std::size_t n = 2; n <= 3 && n <= segment.size(); ++n)
    if ((segment.size() == n || segment[n] == element) && plain(segment[1]) && (n == 2 || plain(segment[2])))
      return classify(segment.substr(0, n));
  return identifierOf(segment, element);
}

HeadCount countHead(std::string_view text, std::size_t begin, std::size_t end, Start start,
                    const SegmentReader::Position& at) {
  HeadCount count;
  bool inClaim = start == Start::claim || start == Start::line;
  bool inTarget = inClaim;
  auto endTarget = [&] {
    count.targetEnds = count.targetEnds || inTarget;
    inTarget = false;
  };
  forEachSegment(text, begin, end, at.terminator, [&](std::string_view segment) {
    const SegmentId kind = countedIdentifier(segment, at.element);
    switch (kind) {
      case SegmentId::ST:
      case SegmentId::SE:
      case SegmentId::ISA:
      case SegmentId::GS:
      case SegmentId::GE:
      case SegmentId::IEA:
        count.setEnds = true;
        count.claimEnds = count.claimEnds || inClaim;
        endTarget();
        return false;
      case SegmentId::PLB:
        count.providers += countGroups<2>(segment, at.element, 3, [](const auto& pair) {
          return !blank(pair[0]) || !blank(pair[1]);
        });
        [[fallthrough]];
      case SegmentId::CLP:
      case SegmentId::LX:
        if (kind == SegmentId::CLP) ++count.claims;
        count.claimEnds = count.claimEnds || inClaim;
        inClaim = false;
        endTarget();
        return true;
      case SegmentId::N1:
        ++count.parties;
        return true;
      case SegmentId::SVC:
        if (inClaim) ++count.services;
        endTarget();
        return true;
      case SegmentId::CAS:
        if (inTarget)
          count.adjustments += countGroups<3>(segment, at.element, 2,
                                              [](const auto& triple) { return !blank(triple[0]); });
        return true;
      default:
        return true;
    }
  });
  return count;
}


/// Places each list of one kind that spans pieces in `store`, from `fewest`
/// records in the pieces after the first it spans: `spans(k)` tells whether
/// piece k continues the list the piece before left open, `ends(k)` whether
/// the list ends in it, `counted(k)` how many records it adds; `least`
/// bytes of text are the fewest that make one.
template <class T, class Spans, class Ends, class Counted>
void plan(std::vector<Piece>& pieces, std::vector<std::unique_ptr<Placement<T>>>& made, Slots<T> Piece::*to,
          TextStore& store, std::size_t fewest, std::size_t least, const Spans& spans, const Ends& ends,
          const Counted& counted) {
  for (std::size_t k = 1; k < pieces.size();) {
    if (!spans(k)) {
      ++k;
      continue;
    }
    std::size_t last = k;
    std::size_t total = counted(k);
    while (!ends(last) && last + 1 < pieces.size() && spans(last + 1)) total += counted(++last);
    if (total >= std::max<std::size_t>(fewest, 1)) {
      auto p = std::make_unique<Placement<T>>();
      const Piece& before = pieces[k - 1];
      // The piece the list began in can add no more than its bytes allow.
      p->firstRoom = (before.limit - before.from.offset) / least + 1;
      p->room = p->firstRoom + total;
      p->slots = store.slotsFor<T>(p->room);
      T* at = p->slots + p->firstRoom;
      for (std::size_t j = k; j <= last; ++j) {
        pieces[j].*to = Slots<T>{p.get(), at, counted(j)};
        at += counted(j);
      }
      made.push_back(std::move(p));
    }
    k = last + 1;
  }
}

}  // namespace

/// Counts what each piece adds to the lists open at its start, and places
/// each of those lists that spans pieces and is long enough, giving the
/// pieces their slots.
Placements place(std::string_view all, const SegmentReader::Position& delimiters, std::vector<Piece>& pieces,
                 TextStore& store, const Options& options) {
  std::vector<HeadCount> heads(pieces.size());
  auto count = [&](std::size_t k) {
    if (k > 0 && insideSet(pieces[k].start))
      heads[k] = countHead(all, pieces[k].from.offset, pieces[k].limit, pieces[k].start, delimiters);
  };
  forEachTask(options.run, pieces.size(), count);
  // Checks of the cuts place every list that spans pieces.
  const std::size_t fewest = options.smallestPieces ? 1 : thresholds::placeFrom;
  auto inSet = [&](std::size_t k) { return insideSet(pieces[k].start); };
  auto inClaim = [&](std::size_t k) { return pieces[k].start == Start::claim || pieces[k].start == Start::line; };
  Placements placements;
  plan(pieces, placements.claims, &Piece::placedClaims, store, fewest,
       minimalCLP, inSet, [&](std::size_t k) { return heads[k].setEnds; },
       [&](std::size_t k) { return heads[k].claims; });
  plan(pieces, placements.parties, &Piece::placedParties, store, fewest,
       minimalN1, inSet, [&](std::size_t k) { return heads[k].setEnds; },
       [&](std::size_t k) { return heads[k].parties; });
  plan(pieces, placements.providers, &Piece::placedProviders, store,
       fewest, minimalPair, inSet, [&](std::size_t k) { return heads[k].setEnds; },
       [&](std::size_t k) { return heads[k].providers; });
  plan(pieces, placements.services, &Piece::placedServices, store, fewest,
       minimalSVC, inClaim, [&](std::size_t k) { return heads[k].claimEnds; },
       [&](std::size_t k) { return heads[k].services; });
  plan(pieces, placements.adjustments, &Piece::placedAdjustments,
       store, fewest, minimalPair, inClaim, [&](std::size_t k) { return heads[k].targetEnds; },
       [&](std::size_t k) { return heads[k].adjustments; });
  return placements;
}

}  // namespace ERAParser::detail
