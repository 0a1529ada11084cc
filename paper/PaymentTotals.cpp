// The payment's end: its claims counted and summed, its provider
// adjustments, and its reconciliation as the window's panel words it.

#include "paper/BlockMakers.h"

#include <numeric>

#include "report/Reconciliation.h"

namespace Paper::detail {

namespace {

Row textRow(std::string text, bool bold = false) {
  Row row;
  row.bold = bold;
  row.cells.push_back(left(0, gridColumns, std::move(text)));
  return row;
}

}  // namespace

Block paymentTotals(const Remittance& remittance, std::size_t position, const ERAReport::PaymentFindings& findings,
                    RowContents& contents) {
  Block block;
  block.continued = "Payment totals (continued)";
  Row heading = textRow("Payment totals", true);
  heading.ruleAbove = true;
  block.rows.push_back(std::move(heading));

  Row claims;
  claims.cells.push_back(left(0, 8, "Claims"));
  claims.cells.push_back(right(8, 16, std::to_string(remittance.claims.size())));
  block.rows.push_back(std::move(claims));
  const std::int64_t billed = std::accumulate(remittance.claims.begin(), remittance.claims.end(), std::int64_t{0},
                                              [](std::int64_t sum, const Claim& claim) { return sum + claim.billed; });
  block.rows.push_back(amountsRow(billed, remittance.claimPaid(), remittance.patientResponsibility()));

  bool first = true;
  for (const ProviderAdjustment& adjustment : remittance.providerAdjustments) {
    const ERAReport::detail::RowView row = contents.providerAdjustment(adjustment);
    Row line;
    if (first) line.cells.push_back(left(0, 22, "Provider adjustments"));
    line.cells.push_back(left(22, 6, std::string(row.reason)));
    line.cells.push_back(left(28, 34, std::string(row.detail)));
    line.cells.push_back(right(62, 16, dollars(adjustment.cents)));
    block.rows.push_back(std::move(line));
    first = false;
  }

  Row amount;
  amount.cells.push_back(left(0, 22, "Payment amount"));
  amount.cells.push_back(right(62, 16, dollars(remittance.payment)));
  block.rows.push_back(std::move(amount));

  // The block of the panel, line by line, then its findings in the panel's words.
  const ERAReport::ReconciliationBlock reconciliation = ERAReport::reconciliationBlock(remittance, position, true);
  block.rows.push_back(textRow(reconciliation.amounts));
  block.rows.push_back(textRow(reconciliation.providerAdjustments));
  block.rows.push_back(textRow(reconciliation.status, true));
  if (findings.repeats) block.rows.push_back(textRow(ERAReport::samePaymentText(*findings.repeats)));
  if (!findings.unbalancedClaims.empty()) {
    // "Balanced" above speaks of the payment's sum, this of its claims.
    const std::size_t count = findings.unbalancedClaims.size();
    block.rows.push_back(textRow(reconciliation.balanced
                                     ? std::to_string(count) + " claim(s) in this payment do not balance"
                                     : ERAReport::unbalancedClaimsText(count)));
  }
  if (!findings.deniedClaims.empty()) block.rows.push_back(textRow(ERAReport::deniedClaimsText(findings.deniedClaims.size())));
  return block;
}

}  // namespace Paper::detail
