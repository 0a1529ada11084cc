#include "report/Reconciliation.h"

#include <initializer_list>
#include <string_view>

#include "report/ERAReport.h"

namespace ERAReport {

namespace {

constexpr std::string_view dot = " \u00B7 ";

// Joins the parts into one buffer, without a temporary per "+".
std::string text(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (std::string_view part : parts) joined.append(part);
  return joined;
}

}  // namespace

ReconciliationBlock reconciliationBlock(const Remittance& remittance, std::size_t position, bool masked) {
  ReconciliationBlock block;
  block.title = paymentLabel(remittance, position, masked);
  block.amounts = text({"BPR $", money(remittance.payment), dot, "Claim payments $", money(remittance.claimPaid())});
  block.providerAdjustments = text({"Provider adjustments $", money(remittance.providerAdjustment())});
  const std::int64_t variance = remittance.variance();
  block.balanced = variance == 0;
  block.status = block.balanced ? std::string("Balanced") : text({"Variance $", money(variance)});
  return block;
}

}  // namespace ERAReport
