/*
 * Computes a remittance's totals afresh on each call, so changes to its claims or adjustments show
 * at once.
 */
#include "parser/Remittance.h"

Text Remittance::interchangeControl() const {
  // An absent interchange and an empty control both read as empty text.
  return interchange ? interchange->control : Text{};
}

Text Remittance::groupControl() const { return group ? group->control : Text{}; }

std::int64_t Remittance::claimPaid() const {
  std::int64_t sum = 0;
  for (const Claim& claim : claims) sum += claim.paid;
  return sum;
}

std::int64_t Remittance::patientResponsibility() const {
  std::int64_t sum = 0;
  for (const Claim& claim : claims) sum += claim.patientResponsibility().value_or(0);
  return sum;
}

std::int64_t Remittance::providerAdjustment() const {
  std::int64_t sum = 0;
  // Opposite signs offset: 500 and -200 cents give 300.
  for (const ProviderAdjustment& adjustment : providerAdjustments) sum += adjustment.cents;
  return sum;
}
