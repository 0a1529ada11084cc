#pragma once

// Why a review's money fell short: every adjustment of its claims and
// service lines summed by group and reason code, and the provider
// adjustments by reason, as the window's table, the workbook's sheet and the
// command line's CSV show them. Made once per load, beside the findings.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/model/Remittance.h"

namespace ERAReport {

/// The adjustments of a review under one group and reason code, as stored.
struct ReasonTotal {
  std::string group;
  std::string reason;
  std::size_t claims = 0;  // that carry it, at claim level or on a line, each claim once
  std::size_t lines = 0;   // service lines that carry it
  std::int64_t cents = 0;  // signs as stored

  friend bool operator==(const ReasonTotal&, const ReasonTotal&) = default;
};

/// The provider adjustments of a review under one reason code.
struct ProviderReasonTotal {
  std::string reason;
  std::size_t payments = 0;  // that carry it
  std::int64_t cents = 0;

  friend bool operator==(const ProviderReasonTotal&, const ProviderReasonTotal&) = default;
};

/// A review's adjustments by reason, each list by amount, largest first,
/// then by its codes in byte order.
struct AdjustmentsByReason {
  std::vector<ReasonTotal> reasons;
  std::vector<ProviderReasonTotal> providers;

  bool empty() const { return reasons.empty() && providers.empty(); }
  friend bool operator==(const AdjustmentsByReason&, const AdjustmentsByReason&) = default;
};

/// What the caller says when a sum would leave the range of 64 bits.
inline constexpr std::string_view adjustmentsTooLargeText = "The adjustments are too large to sum.";

/// Sums the adjustments of `review`; none when a sum would leave the range
/// of 64 bits, never a wrapped number. Holds only one entry per distinct
/// pair of codes, however many claims carry them. `redacted` takes every
/// code that the redacted report would not keep as a code (see
/// codeOrEmpty) as the empty text, so that such pairs share a row.
std::optional<AdjustmentsByReason> adjustmentsByReason(const Remittances& review, bool redacted = false);

/// The table of a review made of two, `earlier` then `later`, which share
/// no claim and no payment: their counts and sums added. None when a sum
/// would leave the range of 64 bits.
std::optional<AdjustmentsByReason> combined(const AdjustmentsByReason& earlier, const AdjustmentsByReason& later);

}  // namespace ERAReport
