// The texts of the claims table's headers and cells, and the search for the
// next row that is a finding.

#include "views/ClaimCells.h"

#include <algorithm>
#include <vector>

#include "report/ERAReport.h"
#include "views/DetailItem.h"

// `claim` is the position within its payment, and the binary search needs the list in ascending
// order. A payment the findings do not reach counts as balanced.
bool claimUnbalanced(const ERAReport::ReviewFindings& findings, std::size_t payment, std::size_t claim) {
  if (payment >= findings.payments.size()) return false;
  const std::vector<std::size_t>& claims = findings.payments[payment].unbalancedClaims;
  return std::binary_search(claims.begin(), claims.end(), claim);
}

// Goes payment by payment from the row beside the selected one and searches the sorted lists of
// findings, so the claims themselves are not read.
std::optional<std::int64_t> nextFinding(const ClaimRowIndex& index, const ERAReport::ReviewFindings& findings,
                                        std::optional<std::int64_t> selected, bool forward) {
  // Only payments known to both the index and the findings take part. A selected row past the last
  // of them counts as no selection.
  const std::size_t payments = std::min(index.remittances(), findings.payments.size());
  const std::size_t rows = index.start(payments);
  if (rows == 0) return std::nullopt;
  // The first finding at or after `from` within payment p, or before or at it going back.
  const auto within = [&](std::size_t p, std::size_t from) -> std::optional<std::size_t> {
    const std::size_t first = index.start(p);
    const std::size_t end = index.start(p + 1);
    // An empty payment has no last row, so `end - 1` below would fall before `first`.
    if (first == end) return std::nullopt;
    const ERAReport::PaymentFindings& f = findings.payments[p];
    if (forward) {
      if (from >= end) return std::nullopt;
      // In a flagged payment every claim is a finding, so the nearest one is `from` itself, or the
      // first row when `from` lies before the payment.
      if (f.flagged()) return std::max(from, first);
      // The nearer of the next claim that does not balance and the next denied one.
      std::optional<std::size_t> nearest;
      for (const std::vector<std::size_t>* claims : {&f.unbalancedClaims, &f.deniedClaims}) {
        // The lists hold positions within the payment, while `from` is a row of the whole table.
        // With first 10, from 12, unbalanced {1, 5} and denied {3}, the search from 2 finds 5 and
        // 3; 3 is nearer, which is row 13.
        const auto found = std::lower_bound(claims->begin(), claims->end(), from > first ? from - first : 0);
        if (found != claims->end() && (!nearest || *found < *nearest)) nearest = *found;
      }
      if (!nearest) return std::nullopt;
      return first + *nearest;
    }
    if (from < first) return std::nullopt;
    if (f.flagged()) return std::min(from, end - 1);
    std::optional<std::size_t> nearest;
    for (const std::vector<std::size_t>* claims : {&f.unbalancedClaims, &f.deniedClaims}) {
      // upper_bound finds the first position past the limit, so the one before it is the last at
      // or before it. With the same lists, first 10, end 16 and from 14, the limit is 4, the
      // candidates are 1 and 3, and row 13 wins.
      const auto found = std::upper_bound(claims->begin(), claims->end(), std::min(from, end - 1) - first);
      if (found != claims->begin() && (!nearest || *(found - 1) > *nearest)) nearest = *(found - 1);
    }
    if (!nearest) return std::nullopt;
    return first + *nearest;
  };
  const bool valid = selected && *selected >= 0 && static_cast<std::size_t>(*selected) < rows;
  // The row to start from, and the payment that holds it.
  std::size_t from = 0;
  if (valid) {
    const auto at = static_cast<std::size_t>(*selected);
    // Adding `rows` first keeps the unsigned value from going below zero: from row 0 of 8, going
    // back gives (0 + 8 - 1) % 8 = 7.
    from = forward ? (at + 1) % rows : (at + rows - 1) % rows;
  } else {
    from = forward ? 0 : rows - 1;
  }
  std::size_t p = index.at(from).remittance;
  // Round every payment once, and the starting one a second time for what lies before `from` in it.
  for (std::size_t step = 0; step <= payments; ++step) {
    if (const auto found = within(p, from)) return static_cast<std::int64_t>(*found);
    if (forward) {
      p = (p + 1) % payments;
      from = index.start(p);
    } else {
      p = (p + payments - 1) % payments;
      // The last row of payment p. When no row comes before its end, 0 - 1 would wrap round, so 0
      // is used.
      from = index.start(p + 1) == 0 ? 0 : index.start(p + 1) - 1;  // an empty payment finds nothing
    }
  }
  return std::nullopt;
}

std::string_view claimColumnTitle(ClaimColumn column) {
  // Left without a default, so that a compiler that warns of unhandled enumerators points here
  // when a column is added.
  switch (column) {
    case ClaimColumn::claim: return "Claim";
    case ClaimColumn::patient: return "Patient";
    case ClaimColumn::status: return "Status";
    case ClaimColumn::insurancePaid: return "Insurance paid";
    case ClaimColumn::patientShare: return "Patient share";
  }
  return {};
}

std::string_view claimColumnToolTip(ClaimColumn column) {
  switch (column) {
    case ClaimColumn::claim:
      return "The patient control number the provider gave the claim, or its position when identifiers are hidden.";
    case ClaimColumn::patient: return "The patient's name as the payer sent it; Hidden while identifiers are hidden.";
    case ClaimColumn::status:
      return "The payer's claim status code, as sent: for example 1 processed as primary, 4 denied, 22 reversal.";
    case ClaimColumn::insurancePaid: return "What the payer paid on the claim; a negative amount is a reversal.";
    case ClaimColumn::patientShare:
      return "What the patient owes on the claim; \u2014 when the payer sent no amount.";
  }
  return {};
}

std::string claimCell(const Claim& claim, std::int64_t id, ClaimColumn column, bool masked) {
  switch (column) {
    // Rows count from 0 and the shown positions from 1, so row 0 reads "Claim 1" when masked.
    // Status and amounts are shown in either form.
    case ClaimColumn::claim: return masked ? "Claim " + std::to_string(id + 1) : displayText(claim.control);
    case ClaimColumn::patient: return masked ? std::string("Hidden") : displayText(claim.patient());
    case ClaimColumn::status: return displayText(claim.status);
    case ClaimColumn::insurancePaid: return ERAReport::money(claim.paid);
    case ClaimColumn::patientShare:
      // A missing amount gets a dash, to keep it apart from an amount of zero.
      return claim.patientResponsibility() ? ERAReport::money(*claim.patientResponsibility()) : std::string("\u2014");
  }
  return {};
}
