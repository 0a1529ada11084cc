#pragma once

// The claims table's columns and cells, and which of its rows are findings,
// for the commands that go from one to the next.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/ClaimRowIndex.h"
#include "parser/model/Remittance.h"
#include "report/Reconciliation.h"

/// Tells whether the claim at `claim` of payment `payment` does not balance.
bool claimUnbalanced(const ERAReport::ReviewFindings& findings, std::size_t payment, std::size_t claim);

/// Returns the row of the next claim after `selected` (wrapping around; from
/// the first when none is selected) that does not balance, is denied, or
/// whose payment has a variance or repeats an earlier one; the previous one when not
/// `forward`. None when no claim is such a finding.
std::optional<std::int64_t> nextFinding(const ClaimRowIndex& rows,
                                        const ERAReport::ReviewFindings& findings,
                                        std::optional<std::int64_t> selected, bool forward);

/// The claims table's columns, left to right.
enum class ClaimColumn { claim, patient, status, insurancePaid, patientShare };
inline constexpr int claimColumnCount = 5;

/// Returns the fixed header text of a column.
std::string_view claimColumnTitle(ClaimColumn column);
/// Returns the sentence that explains a column in its header's tooltip.
std::string_view claimColumnToolTip(ClaimColumn column);
/// Returns the text of one cell of the row `id` showing `claim`.
std::string claimCell(const Claim& claim, std::int64_t id, ClaimColumn column, bool masked);
