// The payment's end: its claims counted and summed, its provider
// adjustments, and its reconciliation as the window's panel words it.

#include "paper/BlockMakers.h"

#include <algorithm>
#include <numeric>

#include "report/Reconciliation.h"

namespace Paper::detail {

namespace {

Row textRow(std::string text, bool bold = false) {
  Row row;
  row.bold = bold;
  row.cells.push_back(left(0, gridColumns, std::move(text)));
  return row;
}

// The rows of the totals: the sums, each provider adjustment, the reconciliation.
class TotalsRows final : public RefilledRows {
public:
  // Keeps references, not copies: the rows are made in later refills, after paymentTotals has
  // returned, so the remittance, findings and contents must outlive the block.
  TotalsRows(const Remittance& remittance, std::size_t position, const ERAReport::PaymentFindings& findings,
             RowContents& contents)
      : remittance_(remittance), position_(position), findings_(findings), contents_(contents) {}

  // Seven rows come whatever the payment holds: three from sums() and four from reconciliation().
  // Each provider adjustment adds one, so two adjustments give 9. The repeat, unbalanced and
  // denied lines are not counted, which makes this a lower bound.
  std::size_t leastRows() const override { return 7 + remittance_.providerAdjustments.size(); }

private:
  enum class Part { sums, adjustments, reconciliation, done };

  // Makes one part per call, in the order of Part, and moves part_ on for the next call. With no
  // provider adjustments the second call still returns true though it adds no row, so true means a
  // step was taken, not that rows were added. Only after the reconciliation does it return false.
  bool refill() override {
    switch (part_) {
      case Part::sums: sums(); part_ = Part::adjustments; return true;
      case Part::adjustments: {
        const List<ProviderAdjustment>& adjustments = remittance_.providerAdjustments;
        // At most 64 adjustments become rows per call, which bounds what one call adds to
        // pending_. 150 of them go as 64, 64 and 22; the call that reaches the end also moves on,
        // so 128 take two calls with no empty third.
        const std::size_t end = std::min(adjustments.size(), next_ + 64);
        for (; next_ < end; ++next_) providerAdjustment(adjustments[next_]);
        if (next_ == adjustments.size()) part_ = Part::reconciliation;
        return true;
      }
      case Part::reconciliation: reconciliation(); part_ = Part::done; return true;
      case Part::done: return false;
    }
    return false;
  }

  void sums() {
    Row heading = textRow("Payment totals", true);
    heading.ruleAbove = true;
    pending_.push_back(std::move(heading));
    Row claims;
    claims.cells.push_back(left(0, 8, "Claims"));
    claims.cells.push_back(right(8, 16, std::to_string(remittance_.claims.size())));
    pending_.push_back(std::move(claims));
    // The 64-bit zero sets the type std::accumulate sums in; a plain 0 would carry the running sum
    // in an int.
    const std::int64_t billed =
        std::accumulate(remittance_.claims.begin(), remittance_.claims.end(), std::int64_t{0},
                        [](std::int64_t sum, const Claim& claim) { return sum + claim.billed; });
    pending_.push_back(amountsRow(billed, remittance_.claimPaid(), remittance_.patientResponsibility()));
  }

  void providerAdjustment(const ProviderAdjustment& adjustment) {
    const ERAReport::detail::RowView row = contents_.providerAdjustment(adjustment);
    Row line;
    // Labels the first adjustment only; this works because refill() advances next_ after each
    // call.
    if (next_ == 0) line.cells.push_back(left(0, 22, "Provider adjustments"));
    line.cells.push_back(left(22, 6, std::string(row.reason)));
    line.cells.push_back(left(28, 34, std::string(row.detail)));
    line.cells.push_back(right(62, 16, dollars(adjustment.cents)));
    pending_.push_back(std::move(line));
  }

  void reconciliation() {
    Row amount;
    amount.cells.push_back(left(0, 22, "Payment amount"));
    amount.cells.push_back(right(62, 16, dollars(remittance_.payment)));
    pending_.push_back(std::move(amount));
    // The block of the panel, line by line, then its findings in the panel's words.
    const ERAReport::ReconciliationBlock block = ERAReport::reconciliationBlock(remittance_, position_, true);
    pending_.push_back(textRow(block.amounts));
    pending_.push_back(textRow(block.providerAdjustments));
    pending_.push_back(textRow(block.status, true));
    if (findings_.repeats) pending_.push_back(textRow(ERAReport::samePaymentText(*findings_.repeats)));
    if (!findings_.unbalancedClaims.empty()) {
      const std::size_t count = findings_.unbalancedClaims.size();
      pending_.push_back(textRow(ERAReport::unbalancedClaimsLine(count, block.balanced)));
    }
    if (!findings_.deniedClaims.empty())
      pending_.push_back(textRow(ERAReport::deniedClaimsText(findings_.deniedClaims.size())));
  }

  const Remittance& remittance_;
  std::size_t position_;
  const ERAReport::PaymentFindings& findings_;
  RowContents& contents_;
  Part part_ = Part::sums;
  std::size_t next_ = 0;
};

}  // namespace

Block paymentTotals(const Remittance& remittance, std::size_t position, const ERAReport::PaymentFindings& findings,
                    RowContents& contents) {
  Block block;
  block.continued = "Payment totals (continued)";
  block.rows = std::make_unique<TotalsRows>(remittance, position, findings, contents);
  return block;
}

}  // namespace Paper::detail
