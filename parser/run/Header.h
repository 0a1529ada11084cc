#pragma once

// The header of a set and its parties: BPR, TRN, N1, and DTM (outside a
// claim, the set's dates; inside, the claim's or the line's). Included once,
// by run/Run.cpp.

#include "parser/run/Run.h"

namespace ERAParser::detail {

inline void Run::onBPR() {
  // Checked before the amount: a second BPR is refused whatever it holds.
  if (sawBPR_) fail(number(), "Duplicate BPR.");
  Remittance& r = *current_;
  r.payment = amountOf(at(2), number());
  openRemittance_.handling = text(1);
  openRemittance_.paymentDirection = text(3);
  openRemittance_.paymentMethod = text(4);
  openRemittance_.paymentFormat = text(5);
  r.paymentDate = date(at(16));
  sawBPR_ = true;
}

inline void Run::onTRN() {
  Remittance& r = *current_;
  openRemittance_.traceType = text(1);
  r.trace = text(2);
  openRemittance_.traceOriginator = text(3);
  openRemittance_.traceSupplement = text(4);
}

inline void Run::onN1() {
  Remittance& r = *current_;
  PartyFields fields{text(1), text(2), text(3), text(4)};
  if (is(at(1), "PR")) {
    r.payer = fields.name;
  } else if (is(at(1), "PE")) {
    openRemittance_.payee = fields.name;
    openRemittance_.payeeID = fields.identifier;
  }
  makeRoom(parties_.builder(), minimalN1);
  parties_.emplace_back().fields = store_->keepSparse(fields);
}

inline void Run::onDTM() {
  const Text normalized = date(at(2));
  // A date that does not normalize is dropped and keeps an earlier one.
  if (normalized.empty()) return;
  const Text qualifier = text(1);
  if (!claimIndex_) {
    remittanceDates_.set(qualifier, normalized);
    return;
  }
  dates_.set(qualifier, normalized);
}

}  // namespace ERAParser::detail
