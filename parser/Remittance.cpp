#include "parser/Remittance.h"

namespace {

const std::string& noText() {
  static const std::string empty;
  return empty;
}

}  // namespace

const std::string& Remittance::interchangeControl() const {
  return interchange ? interchange->control : noText();
}

const std::string& Remittance::groupControl() const { return group ? group->control : noText(); }

std::int64_t Remittance::claimPaid() const {
  std::int64_t sum = 0;
  for (const Claim& claim : claims) sum += claim.paid;
  return sum;
}

std::int64_t Remittance::patientResponsibility() const {
  std::int64_t sum = 0;
  for (const Claim& claim : claims) sum += claim.patientResponsibility.value_or(0);
  return sum;
}

std::int64_t Remittance::providerAdjustment() const {
  std::int64_t sum = 0;
  for (const ProviderAdjustment& adjustment : providerAdjustments) sum += adjustment.cents;
  return sum;
}
