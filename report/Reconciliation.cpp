#include "report/Reconciliation.h"

#include <string_view>

#include "report/ERAReport.h"

namespace ERAReport {

namespace {
constexpr std::string_view dot = " \u00B7 ";
std::string dollars(std::int64_t cents) { return "$" + money(cents); }
}  // namespace

ReconciliationBlock reconciliationBlock(const Remittance& remittance, std::size_t position, bool masked) {
  ReconciliationBlock block;
  // The trace is shown untrimmed; an empty one falls back to the position.
  block.title = !masked && !remittance.trace.empty() ? remittance.trace : "Payment " + std::to_string(position + 1);
  block.amounts = "BPR " + dollars(remittance.payment) + std::string(dot) + "Claim payments " +
                  dollars(remittance.claimPaid());
  block.providerAdjustments = "Provider adjustments " + dollars(remittance.providerAdjustment());
  const std::int64_t variance = remittance.variance();
  block.balanced = variance == 0;
  block.status = block.balanced ? "Balanced" : "Variance " + dollars(variance);
  return block;
}

}  // namespace ERAReport
