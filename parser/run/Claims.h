#pragma once

// Claims and their service lines: CLP, NM1, SVC, REF, AMT and LQ, and
// where a claim or a line ends. Included once, by run/Run.cpp.

#include "parser/run/Run.h"

namespace ERAParser::detail {

inline void Run::onCLP() {
  const std::int64_t billed = amountOf(at(3), number());
  const std::int64_t paid = amountOf(at(4), number());
  // An absent patient share is not 0.
  std::optional<std::int64_t> patientShare;
  if (!at(5).empty()) patientShare = amountOf(at(5), number());
  endClaim();
  makeRoom(claims_.builder(), minimalCLP);
  Claim& c = claims_.emplace_back();
  c.control = text(1);
  c.status = text(2);
  c.billed = billed;
  c.paid = paid;
  openClaim_.patientResponsibility = patientShare;
  openClaim_.payerControl = text(7);
  openClaim_.filingCode = text(6);
  openClaim_.facilityCode = text(8);
  openClaim_.frequencyCode = text(9);
  openClaim_.diagnosisGroup = text(11);
  claimIndex_ = claims_.size() - 1;
}

inline void Run::onNM1() {
  if (!claimIndex_) return;
  const std::string_view role = at(1);
  if (!is(role, "QC") && !is(role, "IL")) return;
  // First, middle, last, suffix; empty parts are left out.
  // A name of one part is a slice of the text; only joined names need the arena.
  std::string_view only;
  int parts = 0;
  name_.clear();
  for (const std::size_t k : {std::size_t{4}, std::size_t{5}, std::size_t{3}, std::size_t{7}}) {
    const std::string_view part = at(k);
    if (part.empty()) continue;
    if (parts++ != 0) name_.push_back(' ');
    name_.append(part);
    only = part;
  }
  const Text name = parts == 1 ? keep(only) : keep(name_);
  if (is(role, "QC")) {
    openClaim_.patient = name;
    openClaim_.memberID = text(9);
  } else {
    openClaim_.subscriber = name;
    openClaim_.subscriberID = text(9);
  }
}

inline void Run::onSVC() {
  if (!claimIndex_) fail(number(), "SVC requires a claim.");
  // Components past SVC01-6 are not kept.
  detail::splitComponents(at(1), reader_.componentSeparator(), components_, 6);
  for (std::size_t k = 2; k < components_.size() && k < 6; ++k)
    if (!components_[k].empty()) modifiers_.push_back(keep(components_[k]));
  const std::int64_t billed = amountOf(at(2), number());
  const std::int64_t paid = amountOf(at(3), number());
  auto units = quantityOf(at(5), number());
  auto originalUnits = quantityOf(at(7), number());
  closeTarget();
  makeRoom(services_.builder(), minimalSVC);
  Service& service = services_.emplace_back();
  service.qualifier = keep(components_[0]);
  if (components_.size() > 1) service.procedure = keep(components_[1]);
  service.billed = billed;
  service.paid = paid;
  openService_.modifiers = store_->place(modifiers_);
  openService_.units = std::move(units);
  openService_.revenueCode = text(4);
  openService_.originalProcedure = text(6);
  openService_.originalUnits = std::move(originalUnits);
  serviceIndex_ = services_.size() - 1;
}

inline void Run::onREF() {
  if (!claimIndex_) return;
  if (is(at(1), "6R") && serviceIndex_)
    openService_.reference = text(2);
  else if (is(at(1), "IG"))
    openClaim_.policyID = text(2);
}

inline void Run::onAMT() {
  if (!claimIndex_ || !is(at(1), "B6")) return;
  const std::int64_t allowed = amountOf(at(2), number());
  allowedTarget() = allowed;
}

inline void Run::onLQ() {
  if (!claimIndex_ || !is(at(1), "HE") || at(2).empty()) return;
  makeRoom(remarks_, minimalLQ);
  remarks_.push_back(text(2));
}

// Moves the adjustments, remarks and dates built so far to the service
// line or claim they belong to; called whenever that target is about to
// change. A service line is then complete, so its extras are kept too.
inline void Run::closeTarget() {
  if (continuingLine_ || (continuing_ && !serviceIndex_ && !carried_->claim.headClosed)) return closeHead();
  if (serviceIndex_) {
    Service& service = services_[*serviceIndex_];
    service.adjustments = adjustments_.keep(*store_);
    openService_.remarks = store_->keep(remarks_);
    openService_.dates = dates_.take(*store_);
    service.extras = store_->keepSparse(openService_);
  } else {
    claim().adjustments = adjustments_.keep(*store_);
    openClaim_.remarks = store_->keep(remarks_);
    openClaim_.dates = dates_.take(*store_);
  }
}

inline void Run::endClaim() {
  if (!claimIndex_) return;
  closeTarget();
  if (continuing_) {
    // Begun before the piece: the join finishes it.
    carried_->claim.ended = true;
    carried_->claim.services = services_.keep(*store_);
    carried_->claim.extras = std::exchange(openClaim_, ClaimExtras{});
    continuing_ = false;
  } else {
    claim().services = services_.keep(*store_);
    claim().extras = store_->keepSparse(openClaim_);
  }
  claimIndex_.reset();
  serviceIndex_.reset();
}

}  // namespace ERAParser::detail
