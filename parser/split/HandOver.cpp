// What a run over a piece of a cut text starts from and hands to the join:
// the records begun before the piece, the slots it fills, the set and claim
// open at its end.

#include "parser/run/Run.h"

#include <optional>
#include <utility>

#include "parser/split/Carry.h"

namespace ERAParser::detail {

/// Gives the piece what the run read: where the next piece starts, the sets
/// it finished, and what it leaves open or wrote to records begun before it.
void Run::handOver(Piece& piece) {
  // A close of the set from before the cut comes before any later failure.
  if (tailClosed_) {
    piece.tail.lists = std::move(pendingTail_);
    piece.tail.fields = std::move(carried_->tail);
    piece.tail.closed = true;
    piece.tail.close = tailClose_;
  }
  if (piece.error) return;
  piece.segments = reader_.segmentNumber();
  piece.end = reader_.position();
  piece.endState = endState();
  if (carried_) piece.continued = std::move(carried_->claim);
  if (openOutside_) {
    handOverClaim(piece.claim);
    handOverTail(piece.tail.lists);
    piece.tail.fields = takeSetFields();
  } else if (openControl_) {
    auto& open = piece.open.emplace();
    open.control = *openControl_;
    open.firstSegment = openSegmentNumber_;
    open.is835 = current_ != nullptr;
    open.sawBPR = sawBPR_;
    if (current_) {
      handOverClaim(piece.claim);
      handOverTail(open.lists);
      open.remittance = std::move(*current_);
      open.extras = std::move(openRemittance_);
      openRemittance_ = {};
      open.envelope = envelopeOf_.back();
      results_.pop_back();
      envelopeOf_.pop_back();
    }
  }
  piece.done = std::move(results_);
  piece.envelopeOf = std::move(envelopeOf_);
  piece.interchangeKnown = interchangeKnown_;
  piece.groupKnown = groupKnown_;
  // Kept here when no set of the piece kept them, so later pieces share them.
  piece.interchange = keptInterchange();
  piece.group = keptGroup();
}

/// `run`, when it is set, reads the entries of a very long segment on
/// several threads; it must outlive the run.
Run::Run(TextStore& store, SegmentReader reader, Start start, const Runner& run)
    : store_(&store), reader_(reader), run_(&run) {
  if (start == Start::text) return;
  interchangeKnown_ = false;
  groupKnown_ = false;
  if (!insideSet(start)) return;
  // Inside an 835 set that began before the cut and has seen its BPR;
  // its control and first segment are the join's to check.
  openOutside_ = true;
  openControl_ = Text{};
  carried_ = std::make_unique<Carried>();
  current_ = &tail_;
  sawBPR_ = true;
  // What the piece writes of the records open at the cut is told from what
  // it leaves unwritten, field by field, at the join.
  leaveUnwritten(tail_, setFields());
  leaveUnwritten(openRemittance_, RemittanceExtras::fields());
  if (start == Start::header) return;
  // The claim, and the line, open at the cut have no record here: what
  // the piece adds to them goes to the join.
  claimIndex_ = 0;
  continuing_ = true;
  leaveUnwritten(openClaim_, ClaimExtras::fields());
  if (start == Start::line) {
    serviceIndex_ = 0;
    continuingLine_ = true;
    leaveUnwritten(openService_, ServiceExtras::fields());
  }
}

/// The claims, parties, provider adjustments, lines and adjustments of
/// the records open at the piece's start go to the slots the piece has
/// for them.
void Run::place(const Piece& piece) {
  claims_.placeIn(piece.placedClaims);
  services_.placeIn(piece.placedServices);
  adjustments_.placeIn(piece.placedAdjustments);
  providers_.placeIn(piece.placedProviders);
  parties_.placeIn(piece.placedParties);
}

void Run::handOverTail(SetLists& lists) {
  lists.home = store_;
  lists.claims = claims_.keep(*store_);
  lists.providers = providers_.keep(*store_);
  lists.parties = parties_.keep(*store_);
  lists.dates = remittanceDates_.take(*store_);
}

// Where the next piece starts, at the end of this one.
Start Run::endState() const {
  if (!openOutside_ && !openControl_) return Start::outside;
  if (!current_ || !sawBPR_) return Start::other;
  if (!claimIndex_) return Start::header;
  return serviceIndex_ ? Start::line : Start::claim;
}

// The open claim as it stands, its lists still building, for the join to
// finish; the claim leaves claims_.
void Run::handOverClaim(std::optional<OpenClaim>& to) {
  if (!claimIndex_) return;
  OpenClaim& open = to.emplace();
  open.claim = std::move(claim());
  if (!continuing_) claims_.handOver();
  open.extras = std::exchange(openClaim_, ClaimExtras{});
  open.services = PieceLists<Service>(services_.take());
  open.line = serviceIndex_.has_value();
  open.claimListsKept = !open.services.empty();
  open.lineExtras = std::exchange(openService_, ServiceExtras{});
  open.adjustments = PieceLists<Adjustment>(adjustments_.take());
  open.remarks = PieceLists<Text>(std::move(remarks_));
  open.dates = std::move(dates_);
  claimIndex_.reset();
  serviceIndex_.reset();
}

// The piece's copy of the set begun before it; clears it.
SetFields Run::takeSetFields() {
  return SetFields{std::exchange(tail_, Remittance{}), std::exchange(openRemittance_, RemittanceExtras{})};
}

// The target open at the piece's start, which began before it: its lists
// and fields go to the join.
void Run::closeHead() {
  ClaimAdded& head = carried_->claim;
  head.headClosed = true;
  head.adjustments = adjustments_.keep(*store_);
  head.remarks = store_->keep(remarks_);
  head.dates = dates_.take(*store_);
  if (continuingLine_) {
    head.line = std::exchange(openService_, ServiceExtras{});
    serviceIndex_.reset();
    continuingLine_ = false;
  }
}

}  // namespace ERAParser::detail
