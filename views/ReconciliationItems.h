#pragma once

// The reconciliation panel of the details column: its head (the heading and
// the review's summary) and one block per payment, with what the column
// needs to size the blocks before it makes any.

#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "app/Intake.h"
#include "parser/model/Remittance.h"
#include "report/Adjustments.h"
#include "report/Reconciliation.h"
#include "views/DetailItem.h"

/// Lists the panel's head: the heading "Payment reconciliation", then the
/// review's summary line.
std::vector<DetailItem> reconciliationHeadItems(const ERAReport::ReviewFindings& findings);

/// The same, then the section "Adjustments by reason" of `adjustments`.
std::vector<DetailItem> reconciliationHeadItems(const ERAReport::ReviewFindings& findings,
                                                const std::optional<ERAReport::AdjustmentsByReason>& adjustments);

/// Counts the lines of a payment's block: its four, one for a repeat, one
/// for claims that do not balance, one for denied claims.
std::size_t reconciliationBlockLines(const ERAReport::PaymentFindings& findings);

/// The lines that the payments' findings add to their blocks (a repeat,
/// claims that do not balance, denied claims), summed over the payments before each, so
/// that the column knows its height before any block is made.
class FindingLines {
public:
  /// No payment adds a line.
  FindingLines() = default;
  /// Counts them for `payments` payments, the first of which `findings`
  /// holds; a payment past them has none. A review without a repeat, a
  /// claim that does not balance or a denied claim needs no pass; another
  /// is read in slices on several threads, as it may hold a million payments.
  FindingLines(const ERAReport::ReviewFindings& findings, std::size_t payments);

  /// Sums the lines of the payments before `payment` (at most the payments counted).
  std::size_t before(std::size_t payment) const { return before_ ? before_[payment] : 0; }

private:
  std::unique_ptr<std::size_t[]> before_;  // one per payment, then all of them; none when all are 0
};

/// Lists the lines of the reconciliation block of the remittance at
/// `position`: title ("Payment N · TRACE"), amounts, provider adjustments,
/// status, then "Same payment as Payment N" for a repeat, the claims that
/// do not balance and the denied claims.
std::vector<DetailItem> reconciliationBlockItems(const Remittance& remittance, std::size_t position, bool masked,
                                                 const ERAReport::PaymentFindings& findings);

/// Flattens the reconciliation panel: its head, then each block's lines.
/// `findings` holds one entry per payment.
std::vector<DetailItem> reconciliationItems(const Remittances& transactions,
                                            const ERAReport::ReviewFindings& findings, bool masked);

/// The reconciliation blocks of the loaded payments, each summed once: a
/// payment's sums run over all its claims and provider adjustments, which may
/// be millions, and a view asks for its lines on every layout and every
/// question from assistive technology. Only the title depends on `masked`,
/// so a flip of the switch sums nothing again.
class ReconciliationBlocks {
public:
  /// Forgets every block: the loaded payments changed.
  void clear() { blocks_.clear(); }
  /// Returns what reconciliationBlockItems(transactions[position], position, masked, findings) returns;
  /// from `summed`, that payment's sums, when given.
  std::vector<DetailItem> items(const Remittances& transactions, std::size_t position, bool masked,
                                const ERAReport::PaymentFindings& findings, const PaymentSums* summed = nullptr);

private:
  // Bounded, so that reading the text of 300,000 payments keeps no more
  // than a screenful's worth of blocks; a small payment sums quickly again.
  static constexpr std::size_t kept = 4096;
  std::unordered_map<std::size_t, ERAReport::ReconciliationBlock> blocks_;
};
