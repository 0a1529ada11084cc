#pragma once

// The claims table's rows: every claim of every loaded remittance, numbered
// from 0 in load order. Plain C++: the intake's worker numbers a batch, the
// workbench keeps the review's, the table and the details read it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "parser/model/Remittance.h"

/// Where the claim of one row lives, so views need not copy it.
struct ClaimPosition {
  std::size_t remittance = 0;  // position in `transactions`
  std::size_t claim = 0;       // position in that remittance's `claims`

  friend bool operator==(const ClaimPosition&, const ClaimPosition&) = default;
};

/// Locates the claim of a row from where each remittance's rows start: one
/// entry per remittance, not per claim. Numbering reads every remittance,
/// which for a million payments is more than a frame's time, so the
/// intake's worker numbers each batch and the interface thread appends it.
class ClaimRowIndex {
public:
  /// No rows.
  ClaimRowIndex() = default;
  /// Numbers every claim of `transactions`.
  explicit ClaimRowIndex(const Remittances& transactions);

  /// Returns where the rows of each of `batch` start when they follow
  /// `firstRow` rows, then where the rows after them would start: what
  /// append() takes.
  static std::vector<std::size_t> startsOf(const Remittances& batch, std::size_t firstRow);
  /// Adds the rows of later remittances from their starts, as startsOf()
  /// gives them with `firstRow` at size(); false, and nothing changes, when
  /// `starts` is empty or does not start there.
  bool append(std::vector<std::size_t> starts);

  /// Counts the rows.
  std::size_t size() const { return starts_.back(); }
  /// Returns where the claim of row `id` (below size()) lives.
  ClaimPosition at(std::size_t id) const;
  /// Returns where the claim of row `id` lives, or nothing when `id` is none
  /// or names no row.
  std::optional<ClaimPosition> find(std::optional<std::int64_t> id) const;
  /// Counts the remittances indexed.
  std::size_t remittances() const { return starts_.size() - 1; }
  /// Returns the first row of remittance `r` (at most remittances(), which gives size()).
  std::size_t start(std::size_t r) const { return starts_[r]; }

  friend bool operator==(const ClaimRowIndex&, const ClaimRowIndex&) = default;

private:
  std::vector<std::size_t> starts_{0};  // each remittance's first row, then the row count
};
