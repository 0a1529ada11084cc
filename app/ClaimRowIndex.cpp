#include "app/ClaimRowIndex.h"

#include <algorithm>
#include <iterator>
#include <utility>

ClaimRowIndex::ClaimRowIndex(const Remittances& transactions) { append(startsOf(transactions, 0)); }

std::vector<std::size_t> ClaimRowIndex::startsOf(const Remittances& batch, std::size_t firstRow) {
  std::vector<std::size_t> starts;
  starts.reserve(batch.size() + 1);
  starts.push_back(firstRow);
  for (const Remittance& remittance : batch) starts.push_back(starts.back() + remittance.claims.size());
  return starts;
}

bool ClaimRowIndex::append(std::vector<std::size_t> starts) {
  if (starts.empty() || starts.front() != size()) return false;
  if (starts_.size() == 1) {
    // Taken as it is: the first batch of a review is most often the only one.
    starts_ = std::move(starts);
  } else {
    starts_.insert(starts_.end(), std::next(starts.begin()), starts.end());
  }
  return true;
}

ClaimPosition ClaimRowIndex::at(std::size_t id) const {
  // The last remittance starting at or before `id`: one without claims
  // starts where the next one does, so it is never the one found.
  const auto found = std::upper_bound(starts_.begin(), starts_.end() - 1, id) - 1;
  const auto remittance = static_cast<std::size_t>(found - starts_.begin());
  return {remittance, id - *found};
}

std::optional<ClaimPosition> ClaimRowIndex::find(std::optional<std::int64_t> id) const {
  if (!id || *id < 0 || static_cast<std::uint64_t>(*id) >= size()) return std::nullopt;
  return at(static_cast<std::size_t>(*id));
}
