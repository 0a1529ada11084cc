#pragma once

// What each row of the report holds, field by field: the payment row, a
// claim's, a service line's, a CARC's, a RARC's and a provider adjustment's.
// The redacted rows keep every amount and the codes of code form, and leave
// out names, identifiers, control numbers, references and dates. RowWalker.h
// puts the rows in report order; nothing here knows of the CSV, its parts
// or its threads.

#include <algorithm>  // sort
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "parser/model/Remittance.h"
#include "report/RowView.h"
#include "report/Rows.h"  // paymentLabel, codeOrEmpty

namespace ERAReport::detail {

/// The sums a payment row shows.
struct PaymentTotals {
  std::int64_t claimPaid = 0;
  std::int64_t patientShare = 0;
  std::int64_t providerAdjustment = 0;
};

inline void appendNumber(std::string& out, std::size_t value) {
  char buffer[std::numeric_limits<std::size_t>::digits10 + 1];
  char* end = buffer + sizeof buffer;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  out.append(p, static_cast<std::size_t>(end - p));
}

/// Makes the rows of one report, full or redacted. The texts it derives are
/// built into buffers that live as long as it, so a long report allocates
/// only while they grow; a row's texts are valid until the next row is made.
class RowContents {
public:
  explicit RowContents(bool masked) : masked_(masked) {}

  /// Every row of the payment at `position` carries its label (paymentLabel).
  void enterPayment(const Remittance& r, std::size_t position) { transaction_ = paymentLabel(r, position, masked_); }

  /// Every row of claim `j` of its payment carries its label: its control
  /// number, or "Claim N" (from 1) when it has none or identifiers are hidden.
  void enterClaim(const Claim& c, std::size_t j) {
    claimLabel_.clear();
    if (!masked_ && !c.control.empty()) {
      claimLabel_ = c.control;
    } else {
      claimLabel_ = "Claim ";
      appendNumber(claimLabel_, j + 1);
    }
  }

  /// Every row of a service line carries its procedure and its modifiers,
  /// joined by ':', as its detail.
  void enterService(const Service& s) {
    serviceText_.clear();
    serviceText_.append(code(s.procedure));
    for (const Text& modifier : s.modifiers()) {
      serviceText_.push_back(':');
      serviceText_.append(code(modifier));
    }
  }
  std::string_view serviceText() const { return serviceText_; }

  /// The payment: its payer and payment date, the amount paid, the patient
  /// share of its claims, its provider adjustments and its variance.
  RowView payment(const Remittance& r, const PaymentTotals& totals) const {
    RowView payment = ofPayment("Payment");
    if (!masked_) {
      payment.detail = r.payer;
      payment.date = r.paymentDate;
    }
    payment.paid = r.payment;
    payment.patientShare = totals.patientShare;
    payment.adjustment = totals.providerAdjustment;
    // As Remittance::variance computes it.
    payment.variance = r.payment - (totals.claimPaid - totals.providerAdjustment);
    return payment;
  }

  /// The claim: its status, payer control number, patient, member,
  /// subscriber, policy and subscriber IDs and dates; billed, paid and the
  /// patient's share.
  RowView claim(const Claim& c) {
    RowView claim = ofClaim("Claim");
    claim.status = code(c.status);
    if (!masked_) {
      policy_.clear();
      appendJoined(policy_, c.policyID());
      appendJoined(policy_, c.subscriberID());
      claim.detail = c.payerControl();
      claim.patient = c.patient();
      claim.member = c.memberID();
      claim.subscriber = c.subscriber();
      claim.policy = policy_;
      claim.date = dateList(c.dates());
    }
    claim.billed = c.billed;
    claim.paid = c.paid;
    claim.patientShare = c.patientResponsibility();
    return claim;
  }

  /// A service line of the claim: its dates; billed and paid.
  RowView service(const Service& s) {
    RowView service = ofClaim("Service");
    service.detail = serviceText_;
    if (!masked_) service.date = dateList(s.dates());
    service.billed = s.billed;
    service.paid = s.paid;
    return service;
  }

  /// One CAS adjustment of the claim (`detail` empty) or of a service line
  /// (its service text): its amount, and its group and code as the reason.
  RowView adjustment(const Adjustment& a, std::string_view detail) {
    RowView row = ofClaim("CARC");
    row.detail = detail;
    // The space stays when a redacted group or code drops out.
    adjustmentText_.clear();
    adjustmentText_.append(code(a.group));
    adjustmentText_.push_back(' ');
    adjustmentText_.append(code(a.code));
    row.adjustment = a.cents;
    row.reason = adjustmentText_;
    return row;
  }

  /// One remark code of the claim or of a service line, as adjustment().
  RowView remark(const Text& remark, std::string_view detail) const {
    RowView row = ofClaim("RARC");
    row.detail = detail;
    row.reason = code(remark);
    return row;
  }

  /// One provider adjustment of the payment: its reference and fiscal date,
  /// its amount and its reason code.
  RowView providerAdjustment(const ProviderAdjustment& p) const {
    RowView row = ofPayment("Provider adjustment");
    if (!masked_) {
      row.detail = p.reference;
      row.date = p.fiscalDate();
    }
    row.adjustment = p.cents;
    row.reason = code(p.reason);
    return row;
  }

private:
  /// A row of the payment entered last.
  RowView ofPayment(std::string_view kind) const {
    RowView row;
    row.kind = kind;
    row.transaction = transaction_;
    return row;
  }

  /// A row of the claim entered last.
  RowView ofClaim(std::string_view kind) const {
    RowView row = ofPayment(kind);
    row.claim = claimLabel_;
    return row;
  }

  /// Codes pass unchanged into the full report and through codeOrEmpty into the redacted one.
  std::string_view code(std::string_view text) const { return masked_ ? codeOrEmpty(text) : text; }

  static void appendJoined(std::string& out, std::string_view part) {
    if (part.empty()) return;
    if (!out.empty()) out.append(" / ");
    out.append(part);
  }

  /// The dates in ascending order, joined with " / "; qualifiers are not shown.
  std::string_view dateList(const DateList& dates) {
    if (dates.empty()) return {};
    if (dates.size() == 1) return dates.begin()->date;  // the common case needs no copy
    dateText_.clear();
    sortedDates_.clear();
    for (const DatedText& entry : dates) sortedDates_.push_back(entry.date);
    std::sort(sortedDates_.begin(), sortedDates_.end());
    for (std::string_view date : sortedDates_) {
      if (!dateText_.empty()) dateText_.append(" / ");
      dateText_.append(date);
    }
    return dateText_;
  }

  bool masked_;
  std::string transaction_;
  std::string claimLabel_;
  std::string serviceText_;
  std::string policy_;
  std::string adjustmentText_;
  std::string dateText_;
  std::vector<std::string_view> sortedDates_;
};

}  // namespace ERAReport::detail
