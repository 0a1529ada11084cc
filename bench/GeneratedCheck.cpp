/*
 * Walks the parsed model once, adds up its records over the whole text and compares the totals
 * with the counts stored beside that text. The first difference found ends the check and becomes
 * the returned message. BenchInput::prepare keeps that message and refuses to time an input unless
 * it is empty.
 */
#include "bench/GeneratedCheck.h"

#include <cstddef>
#include <cstdint>

#include "report/ERAReport.h"

namespace ERAGenerator {
namespace {

// With "claims", 3 and 2 this gives "The parse holds 2 claims instead of 3."
std::string countMismatch(const char* what, std::size_t expected, std::size_t actual) {
  return std::string("The parse holds ") + std::to_string(actual) + " " + what + " instead of " +
         std::to_string(expected) + ".";
}

}  // namespace

std::string check(const Generated& generated, const ERAParser::Result& result) {
  if (const auto* error = std::get_if<ERAError>(&result)) {
    return "The generated text does not parse: " + error->message();
  }
  const auto& remittances = std::get<Remittances>(result);
  if (remittances.size() != generated.transactions) {
    return countMismatch("transaction sets", generated.transactions, remittances.size());
  }
  std::size_t claims = 0, services = 0, adjustments = 0, remarks = 0, providerAdjustments = 0;
  for (std::size_t i = 0; i < remittances.size(); ++i) {
    const Remittance& r = remittances[i];
    // Checked inside the walk, so a set that does not balance is reported before any wrong total
    // below.
    if (r.variance() != 0) {
      return "Transaction set " + std::to_string(i + 1) + " has a variance of " +
             ERAReport::money(r.variance()) + ".";
    }
    claims += r.claims.size();
    providerAdjustments += r.providerAdjustments.size();
    for (const Claim& c : r.claims) {
      services += c.services.size();
      adjustments += c.adjustments.size();
      remarks += c.remarks().size();
      for (const Service& s : c.services) {
        // Claim and service level share one total, as in Generated: 2 on a claim and 3 on its
        // service lines add 5.
        adjustments += s.adjustments.size();
        remarks += s.remarks().size();
      }
    }
  }
  if (claims != generated.claims) return countMismatch("claims", generated.claims, claims);
  if (services != generated.services) return countMismatch("service lines", generated.services, services);
  if (adjustments != generated.adjustments) {
    return countMismatch("adjustments", generated.adjustments, adjustments);
  }
  if (remarks != generated.remarks) return countMismatch("remarks", generated.remarks, remarks);
  if (providerAdjustments != generated.providerAdjustments) {
    return countMismatch("provider adjustments", generated.providerAdjustments, providerAdjustments);
  }
  return {};
}

}  // namespace ERAGenerator
