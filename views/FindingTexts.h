#pragma once

// What a payment's findings say where a reviewer meets them: the titles of
// the reconciliation blocks, the claims line of a block, the payment line of
// a claim's details and the mark in a claim's row. Plain C++, like the rest
// of the presentation models.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "parser/model/Remittance.h"
#include "report/Reconciliation.h"

namespace WindowText {
inline constexpr std::string_view paymentHasVariance = "Payment has a variance";
inline constexpr std::string_view paymentReceivedTwice = "Payment received twice";
inline constexpr std::string_view denied = "Denied";
inline constexpr std::string_view reversal = "Reversal";
}  // namespace WindowText

/// Returns the title of the block of the payment at `position` (counted from
/// 0): "Payment N · TRACE", or "Payment N" when identifiers are hidden or the
/// trace is empty, so that "Same payment as Payment N" names a title in view.
std::string paymentTitle(const Remittance& remittance, std::size_t position, bool masked);

/// The same from the payment's trace alone.
std::string paymentTitle(const Text& trace, std::size_t position, bool masked);

/// Returns the payment line of a claim's details: the payment's title, its
/// status, then "Same payment as Payment N" when it repeats an earlier one.
std::string claimPaymentLine(const Text& trace, std::size_t position, bool masked, std::int64_t variance,
                             std::optional<std::size_t> repeats);

/// What a claim's row is marked for: its own balance, and its payment's findings.
struct ClaimMarks {
  bool unbalanced = false;       // the claim does not balance
  bool paymentVariance = false;  // its payment has a variance
  bool paymentRepeat = false;    // its payment repeats an earlier one

  bool any() const { return unbalanced || paymentVariance || paymentRepeat; }
  bool paymentFinding() const { return paymentVariance || paymentRepeat; }
  friend bool operator==(const ClaimMarks&, const ClaimMarks&) = default;
};

/// The marks of the claim at `claim` of the payment at `payment`.
ClaimMarks claimMarks(const ERAReport::ReviewFindings& findings, std::size_t payment, std::size_t claim);

/// What a claim's Status cell is marked for: the payer's answer, which is
/// no fault of the file, so apart from the claim's own marks.
enum class StatusMark { none, denied, reversal };

/// The mark of `claim`'s Status cell.
StatusMark statusMark(const Claim& claim);

/// Returns what a Status mark says, as the cell's tooltip and accessible
/// description: "Denied" or "Reversal"; empty for none.
std::string_view statusMarkText(StatusMark mark);

/// Returns what the marks say, as the row's tooltip and accessible
/// description: "Does not balance", "Payment has a variance", "Payment
/// received twice", those that apply joined by " · "; empty for none.
std::string claimMarksText(const ClaimMarks& marks);
