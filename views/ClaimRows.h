#pragma once

// The claims table's rows: every claim of every loaded remittance, numbered
// from 0 in load order. Plain C++, shared by the table and the details.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "parser/Remittance.h"

/// Where the claim of one row lives, so views need not copy it.
struct ClaimPosition {
  std::size_t remittance = 0;  // position in `transactions`
  std::size_t claim = 0;       // position in that remittance's `claims`

  friend bool operator==(const ClaimPosition&, const ClaimPosition&) = default;
};

/// Locates the claim of a row from where each remittance's rows start: one
/// entry per remittance, not per claim, so that indexing millions of claims
/// of one payment takes no time on the interface thread.
class ClaimRowIndex {
public:
  /// No rows.
  ClaimRowIndex() = default;
  explicit ClaimRowIndex(const std::vector<Remittance>& transactions);

  /// Counts the rows.
  std::size_t size() const { return starts_.back(); }
  /// Returns where the claim of row `id` (below size()) lives.
  ClaimPosition at(std::size_t id) const;
  /// Counts the remittances indexed.
  std::size_t remittances() const { return starts_.size() - 1; }
  /// Returns the first row of remittance `r` (at most remittances(), which gives size()).
  std::size_t start(std::size_t r) const { return starts_[r]; }

private:
  std::vector<std::size_t> starts_{0};  // each remittance's first row, then the row count
};

/// Builds the claims table's rows: every claim of `transactions` numbered
/// from 0, remittance after remittance, each remittance's claims in order.
ClaimRowIndex claimRows(const std::vector<Remittance>& transactions);

/// Returns where the claim of row `id` lives, or nothing when `id` is none or
/// names no row.
std::optional<ClaimPosition> rowPosition(const std::vector<Remittance>& transactions, std::optional<std::int64_t> id);
