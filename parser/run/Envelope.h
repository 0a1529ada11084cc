#pragma once

// The envelope: ISA, GS, GE and IEA around the sets, and ST and SE that
// open and close a set. Included once, by run/Run.cpp.

#include "parser/run/Run.h"
#include "parser/Thresholds.h"

namespace ERAParser::detail {

inline void Run::onEnvelope(SegmentId id) {
  if (openControl_) fail(number(), "Missing SE before envelope boundary.");
  switch (id) {
    case SegmentId::ISA:
      interchange_ = Interchange{text(5), text(6), text(7), text(8), text(12), text(13), text(15)};
      heldInterchange_.reset();
      group_.reset();
      interchangeKnown_ = groupKnown_ = true;
      heldGroup_.reset();
      break;
    case SegmentId::GS:
      group_ = FunctionalGroup{text(1), text(2), text(3), date(at(4)),
                               text(5), text(6), text(7), text(8)};
      groupKnown_ = true;
      heldGroup_.reset();
      break;
    case SegmentId::GE:
      group_.reset();
      heldGroup_.reset();
      groupKnown_ = true;
      break;
    default:  // IEA
      interchange_.reset();
      heldInterchange_.reset();
      group_.reset();
      interchangeKnown_ = groupKnown_ = true;
      heldGroup_.reset();
      break;
  }
}

inline void Run::onST() {
  if (openControl_ || at(2).empty()) fail(number(), "Invalid ST or missing SE.");
  if (is(at(1), "835")) {
    // Built in place; a failure later drops it with everything else.
    // Only this adds to results_, and only once the previous set is
    // closed, so current_ stays valid while it is open.
    if (results_.size() >= thresholds::setsRoomFrom && results_.size() == results_.capacity()) {
      results_.reserve(results_.size() + reader_.remaining() / minimalTransaction + 1);
      store_->preferLargePages(results_.data() + results_.size(),
                               (results_.capacity() - results_.size()) * sizeof(Remittance));
    }
    current_ = &results_.emplace_back();
    current_->interchange = keptInterchange();
    current_->group = keptGroup();
    // Envelopes read before the piece are the join's to fill in.
    envelopeOf_.push_back(static_cast<std::uint8_t>((interchangeKnown_ ? 0 : fromBeforeInterchange) |
                                                    (groupKnown_ ? 0 : fromBeforeGroup)));
    current_->control = text(2);
    openRemittance_.implementation = text(3);
  }
  openControl_ = text(2);
  openSegmentNumber_ = number();
  sawBPR_ = false;
  // The previous SE closed its claims, so nothing is left to move.
  claimIndex_.reset();
  serviceIndex_.reset();
}

inline void Run::onSE() {
  if (openOutside_) {
    // The ST is before the cut: the join checks the control and the count.
    SetClose& close = tailClose_;
    close.segment = number();
    close.control = text(2);
    close.count = readCount(at(1));
    endClaim();
    handOverTail(pendingTail_);
    carried_->tail = takeSetFields();
    tailClosed_ = true;
    openOutside_ = false;
    current_ = nullptr;
    openControl_.reset();
    return;
  }
  if (!openControl_ || at(2) != *openControl_) fail(number(), "SE control does not match ST.");
  if (current_) {
    if (!sawBPR_) fail(number(), "835 transaction is missing BPR.");
    const auto count = readCount(at(1));
    if (!count || *count != number() - openSegmentNumber_ + 1) fail(number(), "SE segment count does not match.");
    endClaim();
    current_->claims = claims_.keep(*store_);
    current_->providerAdjustments = providers_.keep(*store_);
    openRemittance_.parties = parties_.keep(*store_);
    openRemittance_.dates = remittanceDates_.take(*store_);
    current_->extras = store_->keepSparse(openRemittance_);
  }
  // A transaction set of another type is skipped without checking SE01.
  current_ = nullptr;
  openControl_.reset();
}

}  // namespace ERAParser::detail
