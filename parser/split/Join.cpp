// The join: each piece's records added to the set and claim open before it,
// its finished sets passed on, and every guess of the cut checked.

#include "parser/split/Join.h"

#include <utility>

#include "parser/split/Carry.h"
#include "parser/split/Gather.h"
#include "parser/split/Placement.h"
#include "parser/split/Tasks.h"
#include "parser/Thresholds.h"

namespace ERAParser::detail {

namespace {

/// The records of `member` from every piece of a set, in order, in one list.
template <class T>
List<T> joined(std::vector<SetLists>& chunks, List<T> SetLists::*member, TextStore& store, const Runner& run) {
  std::size_t total = 0;
  List<T>* only = nullptr;
  std::size_t filled = 0;
  for (SetLists& chunk : chunks) {
    if ((chunk.*member).empty()) continue;
    total += (chunk.*member).size();
    only = &(chunk.*member);
    ++filled;
  }
  if (filled == 0) return {};
  if (filled == 1) return std::move(*only);
  if (!run || total < thresholds::joinOnPoolFrom) {
    List<T> all;
    all.reserve(total);
    for (SetLists& chunk : chunks) {
      // Read through const: a write would copy each borrowed list first.
      for (const T& record : std::as_const(chunk.*member)) all.push_back(record);
      // Freed at once, so that a set of millions of records is not held twice.
      chunk.home->drop(chunk.*member);
    }
    return store.keep(all);
  }
  // On every core, each chunk's list dropped once copied: few records are
  // held twice at once.
  return store.build<T>(total, [&](T* records) {
    // Read through const: a write would copy a borrowed list first.
    copyLists(
        chunks.size(), [&](std::size_t k) { return std::as_const(chunks[k].*member).begin(); },
        [&](std::size_t k) { return (chunks[k].*member).size(); }, records, run,
        [&](std::size_t k) { chunks[k].home->drop(chunks[k].*member); });
  });
}

/// Adds what `piece`, which starts in the claim `open` (in its line when
/// `open.line`), read of that claim.
void addToClaim(OpenClaim& open, Piece& piece, TextStore& store, const Options& pool) {
  ClaimAdded& c = piece.continued;
  TextStore* home = piece.store.get();
  auto addToTarget = [&](auto& adjustments, auto& remarks, const auto& dates, TextStore* from) {
    open.adjustments.add(adjustments, from);
    open.remarks.add(remarks, from);
    open.dates.setAll(dates);
  };
  auto lineWrites = [&](const ServiceExtras& line) {
    if (open.line) carryInto(open.lineExtras, line, ServiceExtras::fields(), store);
  };
  // The first piece whose lines of the claim, or adjustments of its open
  // line or claim, are placed: those so far move to their slots first,
  // since the open line may be written below.
  if (piece.placedServices.plan && !open.services.placed()) open.services.place(*piece.placedServices.plan, pool.run);
  if (piece.placedAdjustments.plan && !open.adjustments.placed())
    open.adjustments.place(*piece.placedAdjustments.plan, pool.run);
  if (c.headClosed) {
    addToTarget(c.adjustments, c.remarks, c.dates, home);
    lineWrites(c.line);
    open.closeTarget(store, pool.run);
  }
  if (const Slots<Service>& lines = piece.placedServices; lines.room != 0)
    open.services.placedUpTo(lines.first + lines.room);
  carryInto(open.extras, c.ended ? c.extras : piece.claim->extras, ClaimExtras::fields(), store);
  if (c.ended) {
    open.services.add(c.services, home);
    return;
  }
  OpenClaim& later = *piece.claim;
  if (c.headClosed) {
    // The piece began lines of its own, the last still open.
    open.services.add(later.services, home);
    open.line = later.line;
    open.lineExtras = std::move(later.lineExtras);
    open.adjustments = std::move(later.adjustments);
    open.remarks = std::move(later.remarks);
    open.dates = std::move(later.dates);
  } else {
    addToTarget(later.adjustments, later.remarks, later.dates, home);
    lineWrites(later.lineExtras);
  }
  piece.claim.reset();
}

}  // namespace

/// Joins the pieces in order into the result one run over the whole text
/// gives, checking what each piece took for granted about the text before
/// it; nullopt when a guess did not hold.
std::optional<Result> join(std::vector<Piece>& pieces, const std::shared_ptr<TextStore>& store, const Options& pool) {
  struct Open {
    Text control;
    std::int64_t firstSegment = 0;
  };
  Open open;
  bool isOpen = false;
  Remittance building;              // the open 835 set
  RemittanceExtras buildingExtras;  // its fields kept at the SE
  std::vector<SetLists> chunks;     // its records, one entry per piece
  std::optional<OpenClaim> claim;   // its open claim, lists still building
  Placement<Claim>* placingClaims = nullptr;                  // where its claims lie, once placed
  Placement<Party>* placingParties = nullptr;                 // likewise its parties
  Placement<ProviderAdjustment>* placingProviders = nullptr;  // and provider adjustments
  Claim* openSlot = nullptr;  // the slot of its open claim, when its claims are placed
  Held<Interchange> interchange;
  Held<FunctionalGroup> group;
  std::vector<DoneSets> results;  // runs of finished sets, in order
  std::int64_t base = 0;  // segments before the piece
  SegmentReader::Position expected;

  // The SE of the open set, read in a later piece.
  auto closeError = [&](const SetClose& close) -> std::optional<ERAError> {
    const std::int64_t at = base + close.segment;
    if (!(close.control == open.control)) return ERAError::malformed(at, "SE control does not match ST.");
    if (!close.count || *close.count != at - open.firstSegment + 1)
      return ERAError::malformed(at, "SE segment count does not match.");
    return std::nullopt;
  };

  for (std::size_t k = 0; k < pieces.size(); ++k) {
    Piece& piece = pieces[k];
    if (k > 0 && (!(piece.from == expected) || piece.start != pieces[k - 1].endState)) return std::nullopt;
    if (piece.misplaced) return std::nullopt;
    if (piece.thrown) std::rethrow_exception(piece.thrown);
    const bool continues = (piece.start == Start::claim || piece.start == Start::line) && !piece.continued.ended;
    if (piece.error) {
      // Only a close of the set from before the cut comes before it.
      if (insideSet(piece.start) && piece.tail.closed)
        if (auto error = closeError(piece.tail.close)) return *error;
      ERAError error = std::move(*piece.error);
      if (error.kind == ERAError::Kind::malformed) error.segmentNumber += base;
      return error;
    }
    if (insideSet(piece.start)) {
      // The first piece whose records of a list of the set are placed:
      // those of the piece the set began in, the only one before, go before
      // them, and then the claim open at its end, if one is.
      auto placeList = [&](auto* plan, auto*& placingList, auto SetLists::*member, std::size_t stillOpen) {
        if (!plan || placingList == plan) return true;
        if (placingList || chunks.size() != 1) return false;
        SetLists& began = chunks.back();
        if (!plan->placeFirst(began.*member, stillOpen, pool.run)) return false;
        placingList = plan;
        began.home->drop(began.*member);
        return true;
      };
      const bool claimsPlacedFirst = piece.placedClaims.plan && placingClaims != piece.placedClaims.plan;
      if (!placeList(piece.placedClaims.plan, placingClaims, &SetLists::claims, claim ? 1 : 0) ||
          !placeList(piece.placedParties.plan, placingParties, &SetLists::parties, 0) ||
          !placeList(piece.placedProviders.plan, placingProviders, &SetLists::providers, 0))
        return std::nullopt;
      if (claimsPlacedFirst && claim) openSlot = placingClaims->slots + placingClaims->firstRoom - 1;
      if (piece.start != Start::header) {
        if (!claim || (placingClaims && !openSlot)) return std::nullopt;
        addToClaim(*claim, piece, *store, pool);
        if (!continues) {
          if (placingClaims) {
            new (std::exchange(openSlot, nullptr)) Claim(claim->close(*store, pool.run));
          } else {
            SetLists ended;
            ended.home = store.get();
            List<Claim> one;
            one.push_back(claim->close(*store, pool.run));
            ended.claims = store->keep(one);
            chunks.push_back(std::move(ended));
          }
          claim.reset();
        }
      }
      carryInto(building, piece.tail.fields.set, setFields(), *store);
      carryInto(buildingExtras, piece.tail.fields.extras, RemittanceExtras::fields(), *store);
      chunks.push_back(std::move(piece.tail.lists));
      if (piece.tail.closed) {
        if (auto error = closeError(piece.tail.close)) return *error;
        // A placed list lies in its slots; the others are joined from the pieces'.
        auto complete = [&](auto*& placingList, auto SetLists::*member) {
          return placingList ? std::exchange(placingList, nullptr)->list() : joined(chunks, member, *store, pool.run);
        };
        building.claims = complete(placingClaims, &SetLists::claims);
        building.providerAdjustments = complete(placingProviders, &SetLists::providers);
        buildingExtras.parties = complete(placingParties, &SetLists::parties);
        buildingExtras.dates = joinedDates(chunks, *store, pool);
        building.extras = store->keepSparse(buildingExtras);
        results.emplace_back().sets.push_back(std::move(building));
        building = Remittance{};
        chunks.clear();
        isOpen = false;
      }
    }
    if (!piece.done.empty())
      results.push_back(DoneSets{std::move(piece.done), std::move(piece.envelopeOf), interchange, group});
    if (piece.open) {
      OpenSet& begun = *piece.open;
      open = Open{begun.control, base + begun.firstSegment};
      isOpen = true;
      if (begun.is835) {
        building = std::move(begun.remittance);
        buildingExtras = std::move(begun.extras);
        fillEnvelope(building, begun.envelope, interchange, group);
        chunks.push_back(std::move(begun.lists));
      }
    }
    if (piece.claim && !continues) {
      claim = std::move(piece.claim);
      if (placingClaims) {
        // Begun in the piece's share of the placed claims: its last slot.
        if (piece.placedClaims.room == 0) return std::nullopt;
        openSlot = piece.placedClaims.first + piece.placedClaims.room - 1;
      }
    }
    if (piece.interchangeKnown) interchange = piece.interchange;
    if (piece.groupKnown) group = piece.group;
    expected = piece.end;
    base += piece.segments;
  }
  if (isOpen) return ERAError::malformed(base, "Missing SE.");
  Remittances all = gathered(results, store, pool.run, pool.smallestPieces);
  if (all.empty()) return ERAError::noTransactions();
  return all;
}

}  // namespace ERAParser::detail
