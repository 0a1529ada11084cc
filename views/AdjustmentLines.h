#pragma once

// The review's adjustments by reason as the window shows them: the section
// of the reconciliation column, the rows of its table, and the search for
// the next claim that carries a reason. Plain C++, like the rest of the
// presentation models.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ClaimRowIndex.h"
#include "parser/model/Remittance.h"
#include "report/Adjustments.h"
#include "views/DetailItem.h"

namespace WindowText {
inline constexpr std::string_view adjustmentsHeading = "Adjustments by reason";
inline constexpr std::string_view showAllAdjustments = "Show all\u2026";
inline constexpr std::string_view providerGroup = "Provider";
}  // namespace WindowText

/// The rows of each list the section shows, the largest first.
inline constexpr std::size_t adjustmentSectionRows = 10;

/// Returns "CO 45 · $12345.67 · 230 claim(s)".
std::string reasonLine(const ERAReport::ReasonTotal& row);

/// Returns "Provider WO · $-75.00 · 1 payment(s)".
std::string providerReasonLine(const ERAReport::ProviderReasonTotal& row);

/// Lists the section "Adjustments by reason": its heading, the largest
/// rows of each list, then "Show all…" (a link); or the heading and "The
/// adjustments are too large to sum." when `adjustments` is none; nothing
/// for a review without adjustments. Made from the table alone, never from
/// the claims, so that it costs the same for any review.
std::vector<DetailItem> adjustmentSectionItems(const std::optional<ERAReport::AdjustmentsByReason>& adjustments);

/// Tells whether `claim` carries an adjustment of `group` and `reason`, at
/// claim level or on any of its service lines.
bool carriesReason(const Claim& claim, std::string_view group, std::string_view reason);

/// Returns the row of the next claim after `selected` (from the first when
/// none is selected; the selected one last, round the review) that carries
/// `group` and `reason`; none when no claim does. Reads each claim at most
/// once.
std::optional<std::int64_t> nextClaimWithReason(const ClaimRowIndex& rows, const Remittances& transactions,
                                                std::string_view group, std::string_view reason,
                                                std::optional<std::int64_t> selected);
