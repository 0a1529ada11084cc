#pragma once

// The reconciliation of one payment as text: shared by the window's panel and
// the command line's summary, so both say exactly the same.

#include <cstddef>
#include <cstdint>
#include <string>

#include "parser/Remittance.h"

namespace ERAReport {

/// The four lines of one payment's reconciliation.
struct ReconciliationBlock {
  std::string title;                // the trace, or "Payment N"
  std::string amounts;              // "BPR $… · Claim payments $…"
  std::string providerAdjustments;  // "Provider adjustments $…"
  std::string status;               // "Balanced" or "Variance $…"
  bool balanced = false;            // variance is 0, to the cent

  friend bool operator==(const ReconciliationBlock&, const ReconciliationBlock&) = default;
};

/// Builds the block of the remittance at `position` (counted from 0) in the
/// loaded list; `masked` titles every block by its position.
ReconciliationBlock reconciliationBlock(const Remittance& remittance, std::size_t position, bool masked);

/// The same block from a payment's sums, for a caller that has summed its
/// claims (`claimPaid`) and provider adjustments already.
ReconciliationBlock reconciliationBlock(std::string title, std::int64_t payment, std::int64_t claimPaid,
                                        std::int64_t providerAdjustment);

}  // namespace ERAReport
