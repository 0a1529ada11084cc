#include "report/Reconciliation.h"

#include <initializer_list>
#include <string_view>
#include <utility>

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
  return reconciliationBlock(paymentLabel(remittance, position, masked), remittance.payment, remittance.claimPaid(),
                             remittance.providerAdjustment());
}

ReconciliationBlock reconciliationBlock(std::string title, std::int64_t payment, std::int64_t claimPaid,
                                        std::int64_t providerAdjustment) {
  ReconciliationBlock block;
  block.title = std::move(title);
  block.amounts = text({"BPR $", money(payment), dot, "Claim payments $", money(claimPaid)});
  block.providerAdjustments = text({"Provider adjustments $", money(providerAdjustment)});
  // As Remittance::variance: provider adjustments enter with their stored sign.
  const std::int64_t variance = payment - (claimPaid - providerAdjustment);
  block.balanced = variance == 0;
  block.status = block.balanced ? std::string("Balanced") : text({"Variance $", money(variance)});
  return block;
}

}  // namespace ERAReport
