#include "views/ClaimRows.h"

#include <algorithm>

ClaimRowIndex::ClaimRowIndex(const std::vector<Remittance>& transactions) {
  starts_.reserve(transactions.size() + 1);
  for (const Remittance& remittance : transactions) starts_.push_back(starts_.back() + remittance.claims.size());
}

ClaimPosition ClaimRowIndex::at(std::size_t id) const {
  // The last remittance starting at or before `id`: one without claims
  // starts where the next one does, so it is never the one found.
  const auto found = std::upper_bound(starts_.begin(), starts_.end() - 1, id) - 1;
  const auto remittance = static_cast<std::size_t>(found - starts_.begin());
  return {remittance, id - *found};
}

ClaimRowIndex claimRows(const std::vector<Remittance>& transactions) { return ClaimRowIndex(transactions); }

std::optional<ClaimPosition> rowPosition(const std::vector<Remittance>& transactions, std::optional<std::int64_t> id) {
  if (!id || *id < 0) return std::nullopt;
  // Skips whole remittances, so a lookup costs one step per remittance, not per claim.
  auto remaining = static_cast<std::uint64_t>(*id);
  for (std::size_t r = 0; r < transactions.size(); ++r) {
    const std::size_t claims = transactions[r].claims.size();
    if (remaining < claims) return ClaimPosition{r, static_cast<std::size_t>(remaining)};
    remaining -= claims;
  }
  return std::nullopt;
}
