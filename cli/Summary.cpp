/*
 * Builds one line per payment from its reconciliation block and findings, gathers the lines in a
 * buffer that goes to `write` whenever it has grown large enough, and ends with one summary line
 * over all findings.
 */
#include "cli/Summary.h"

#include <string>

#include "report/ERAReport.h"
#include "report/Thresholds.h"

namespace cli {

bool writeSummary(const Remittances& transactions, const ERAReport::ReviewFindings& findings, bool redacted,
                  const std::function<bool(std::string_view)>& write) {
  constexpr std::string_view dot = " \u00B7 ";
  std::string text;
  for (std::size_t i = 0; i < transactions.size(); ++i) {
    // Checked only between payments, so a piece holds whole lines and may pass the size by part of
    // one.
    if (text.size() >= ERAReport::thresholds::commandLinePieceSize) {
      if (!write(std::string_view(text))) return false;
      text.clear();
    }
    const ERAReport::ReconciliationBlock block = ERAReport::reconciliationBlock(transactions[i], i, redacted);
    for (const std::string* part : {&block.title, &block.amounts, &block.providerAdjustments}) {
      text += *part;
      text += dot;
    }
    text += block.status;
    // Looked up by the payment's index: `findings` must come from these same `transactions`, in
    // the same order.
    const ERAReport::PaymentFindings& found = findings.payments[i];
    if (!found.unbalancedClaims.empty()) {
      text += dot;
      text += ERAReport::unbalancedClaimsText(found.unbalancedClaims.size());
    }
    if (found.repeats) {
      text += dot;
      text += ERAReport::samePaymentText(*found.repeats, true);
    }
    if (!found.deniedClaims.empty()) {
      text += dot;
      text += ERAReport::deniedClaimsText(found.deniedClaims.size());
    }
    if (found.reversals != 0) {
      text += dot;
      text += ERAReport::reversalsText(found.reversals);
    }
    text += '\n';
  }
  text += ERAReport::reviewSummary(findings);
  text += '\n';
  return write(std::string_view(text));
}

}  // namespace cli
