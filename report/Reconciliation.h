#pragma once

// The reconciliation of one payment as text, and the checks of a review
// (claims that do not balance, payments received twice): shared by the
// window's panel, the command line's summary and the workbook, so all three
// say exactly the same.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/model/Remittance.h"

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

/// Returns a block's status: "Balanced", or "Variance $" and the variance.
std::string reconciliationStatus(std::int64_t variance);

/// Sums the cents of `adjustments`.
std::int64_t adjustmentTotal(const List<Adjustment>& adjustments);

/// Returns what a service line's adjustments leave unexplained: billed less
/// paid less its adjustments; 0 when it balances.
std::int64_t unexplainedAmount(const Service& service);

/// The same, for a caller that has summed the line's adjustments.
std::int64_t unexplainedAmount(const Service& service, std::int64_t adjustments);

/// Returns what a claim's adjustments leave unexplained: billed less paid
/// less its own adjustments and those of every service line; 0 when it
/// balances. A reversal balances by the same rule, signs as stored.
std::int64_t unexplainedAmount(const Claim& claim);

/// The same, for a caller that has summed the service lines' adjustments.
std::int64_t unexplainedAmount(const Claim& claim, std::int64_t serviceAdjustments);

/// Tells whether `later` repeats `earlier`: both have a trace, and the
/// traces, their originators and the payments are the same.
bool samePayment(const Remittance& earlier, const Remittance& later);

/// The payments of a review by trace, originator and amount, each at its
/// first position. Its texts are views into those payments, which must
/// outlive it. One flat table, not a node per payment: a review may hold
/// hundreds of thousands of payments.
class PaymentRepeats {
public:
  /// Returns the first position remembered for a payment that `remittance`
  /// repeats; none for a payment without trace.
  std::optional<std::size_t> find(const Remittance& remittance) const;
  /// Returns what find returns, and when that is none (and the payment has a
  /// trace) remembers `remittance` at `position`.
  std::optional<std::size_t> findOrAdd(const Remittance& remittance, std::size_t position);
  /// Counts the payments remembered.
  std::size_t size() const { return entries_.size(); }
  /// Makes room for `count` payments in all, so that adding them grows nothing.
  void reserve(std::size_t count);

private:
  struct Entry {
    Text trace;
    Text originator;
    std::int64_t payment = 0;
    std::size_t position = 0;
    std::size_t hash = 0;
  };
  static Entry entryOf(const Remittance& remittance, std::size_t position);
  /// The index of the entry with the key of `key`, or none.
  std::optional<std::size_t> lookup(const Entry& key) const;
  void insert(Entry entry);
  void place(std::size_t index);
  void rebuild(std::size_t count);

  std::vector<Entry> entries_;
  // An entry's index + 1 in the low half, 0 when free, and the high half of
  // its hash, so that a probe reads an entry only when that matches; a power
  // of two long.
  std::vector<std::uint64_t> slots_;
};

/// Tells whether the payer denied `claim`: its status is 4.
bool isDenied(const Claim& claim);

/// Tells whether `claim` reverses an earlier payment: its status is 22.
bool isReversal(const Claim& claim);

/// What the checks found in one payment.
struct PaymentFindings {
  std::int64_t variance = 0;                  // as the reconciliation shows it
  std::optional<std::size_t> repeats;         // the first earlier payment it repeats
  std::vector<std::size_t> unbalancedClaims;  // positions of the claims that do not balance, ascending
  std::vector<std::size_t> deniedClaims;      // positions of the denied claims, ascending
  std::size_t reversals = 0;                  // claims that reverse an earlier payment

  /// Tells whether the payment itself needs a look: a variance or a repeat.
  bool flagged() const { return variance != 0 || repeats.has_value(); }
  friend bool operator==(const PaymentFindings&, const PaymentFindings&) = default;
};

/// Checks one payment's claims and variance; its repeat is left to the review.
PaymentFindings checkPayment(const Remittance& remittance);

/// The findings of every payment of a review, in its order, and their counts.
struct ReviewFindings {
  std::vector<PaymentFindings> payments;
  std::size_t withVariance = 0;      // payments
  std::size_t repeated = 0;          // payments that repeat an earlier one
  std::size_t unbalancedClaims = 0;  // claims, over all payments
  std::size_t deniedClaims = 0;      // claims, over all payments
  std::size_t reversals = 0;         // claims, over all payments

  /// Appends the findings of later payments and counts them.
  void append(std::vector<PaymentFindings> later);
  /// Appends findings counted already, without reading them again.
  void append(ReviewFindings later);
  /// Tells whether anything needs a look. A denial or a reversal is not a
  /// fault of the file, so neither counts here.
  bool any() const { return withVariance != 0 || repeated != 0 || unbalancedClaims != 0; }
  friend bool operator==(const ReviewFindings&, const ReviewFindings&) = default;
};

/// Checks `batch`, which follows `start` payments of a review that
/// `repeats` holds: each payment's repeat is its first match among those or
/// earlier in the batch. Adds the batch's payments to `repeats`, at their
/// positions in the review.
std::vector<PaymentFindings> checkPayments(const Remittances& batch, std::size_t start,
                                           PaymentRepeats& repeats);

/// Checks a whole review.
ReviewFindings checkReview(const Remittances& review);

/// Returns the review's summary line: "N payment(s)", then " · K with a
/// variance", " · D received twice" and " · C claim(s) do not balance", each
/// when not 0, or " · all balanced" when all three are 0; then
/// " · D claim(s) denied" and " · R reversal(s)", each when not 0.
std::string reviewSummary(const ReviewFindings& findings);

/// Returns "C claim(s) do not balance".
std::string unbalancedClaimsText(std::size_t claims);

/// Returns the claims line under a payment's status: "C claim(s) in this
/// payment do not balance" under one that balances, else "C claim(s) do
/// not balance".
std::string unbalancedClaimsLine(std::size_t claims, bool paymentBalances);

/// Returns the title of the payment at `position` (counted from 0):
/// "Payment N · TRACE", or "Payment N" when identifiers are hidden or the
/// trace is empty, so that "Same payment as Payment N" names a title in view.
std::string paymentTitle(std::string_view trace, std::size_t position, bool masked);

/// Returns "D claim(s) denied".
std::string deniedClaimsText(std::size_t claims);

/// Returns "R reversal(s)".
std::string reversalsText(std::size_t claims);

/// Returns "Same payment as Payment " and the earlier payment's position counted
/// from 1; mid-line, as the summary writes it, "same payment as Payment ".
std::string samePaymentText(std::size_t earlier, bool midLine = false);

}  // namespace ERAReport
