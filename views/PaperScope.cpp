#include "views/PaperScope.h"

PaperChoices paperChoices(const std::optional<ClaimPosition>& selected) {
  if (!selected) return {};
  // A claim's page goes with the claim, a payment's to the accounts: the
  // payment is what is put on paper most.
  return {true, true, PaperChoice::payment};
}

Paper::Scope paperScope(PaperChoice choice, const std::optional<ClaimPosition>& selected) {
  if (!selected) return Paper::Scope::review();
  switch (choice) {
    case PaperChoice::claim: return Paper::Scope::claimOf(selected->remittance, selected->claim);
    case PaperChoice::payment: return Paper::Scope::payment(selected->remittance);
    case PaperChoice::review: break;
  }
  return Paper::Scope::review();
}
