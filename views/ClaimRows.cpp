#include "views/ClaimRows.h"

#include <algorithm>

std::vector<ClaimRow> claimRows(const std::vector<Remittance>& transactions) {
  std::vector<ClaimRow> rows;
  std::int64_t id = 0;
  for (const Remittance& remittance : transactions) {
    for (const Claim& claim : remittance.claims) rows.push_back(ClaimRow{id++, claim});
  }
  return rows;
}

std::vector<ClaimPosition> claimIndex(const std::vector<Remittance>& transactions) {
  std::size_t total = 0;
  for (const Remittance& remittance : transactions) total += remittance.claims.size();
  std::vector<ClaimPosition> index;
  index.reserve(total);
  for (std::size_t r = 0; r < transactions.size(); ++r) {
    for (std::size_t c = 0; c < transactions[r].claims.size(); ++c) index.push_back(ClaimPosition{r, c});
  }
  return index;
}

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

const Claim* claimForRow(const std::vector<Remittance>& transactions, std::optional<std::int64_t> id) {
  if (!id || *id < 0) return nullptr;
  // Skips whole remittances, so a lookup costs one step per remittance, not per claim.
  auto remaining = static_cast<std::uint64_t>(*id);
  for (const Remittance& remittance : transactions) {
    if (remaining < remittance.claims.size()) return &remittance.claims[static_cast<std::size_t>(remaining)];
    remaining -= remittance.claims.size();
  }
  return nullptr;
}
