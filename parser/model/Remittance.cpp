// The values a remittance derives from its records on read.

#include "parser/model/Remittance.h"

// Envelope controls are read from the held ISA and GS; totals are summed afresh on each call.
Text Remittance::interchangeControl() const { return interchange.read<&Interchange::control>(); }

Text Remittance::groupControl() const { return group.read<&FunctionalGroup::control>(); }

std::int64_t Remittance::claimPaid() const {
  std::int64_t sum = 0;
  for (const Claim& claim : claims) sum += claim.paid;
  return sum;
}

std::int64_t Remittance::patientResponsibility() const {
  std::int64_t sum = 0;
  // The const claim selects the reading overload; the other would make each claim own a whole
  // extras record.
  for (const Claim& claim : claims) sum += claim.patientResponsibility().value_or(0);
  return sum;
}

std::int64_t Remittance::providerAdjustment() const {
  std::int64_t sum = 0;
  // Signs are kept: 500 and -200 give 300, which expectedPayment() subtracts.
  for (const ProviderAdjustment& adjustment : providerAdjustments) sum += adjustment.cents;
  return sum;
}
