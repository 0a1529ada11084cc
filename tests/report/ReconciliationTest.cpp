// The reconciliation of one payment as text, shared by the window and the
// command line's summary.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "report/Reconciliation.h"
#include "tests/report/Builders.h"

namespace {

using builders::payment;

// One row of the table below. The name becomes part of the test's name through the lambda at the
// end of the suite, and GoogleTest accepts just letters, digits and underscores there and rejects
// duplicates.
struct ReconciliationCase {
  const char* name;
  Remittance remittance;
  // Counts from 0, while the title shown counts from 1: position 2 reads "Payment 3".
  std::size_t position;
  bool masked;
  // In order: title, the two sums, the provider adjustments, the verdict, and whether the payment
  // balances.
  ERAReport::ReconciliationBlock expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failure would print the raw bytes of the case.
void PrintTo(const ReconciliationCase& c, std::ostream* out) { *out << c.name; }

class Reconciliation : public ::testing::TestWithParam<ReconciliationCase> {};

TEST_P(Reconciliation, BlockLines) {
  const ReconciliationCase& c = GetParam();
  EXPECT_EQ(ERAReport::reconciliationBlock(c.remittance, c.position, c.masked), c.expected);
}

// The variance is the payment less the claim payments plus the provider adjustments. In the first
// case 100000 - 105000 + 5000 = 0, so it balances; without the adjustment -5000 is left, written
// "$-50.00" with the sign after the dollar. A negative adjustment works the other way: 12500 -
// 10000 - 2500 = 0. The last two cases show that an empty trace and a masked one both fall back to
// the numbered title.
INSTANTIATE_TEST_SUITE_P(
    Blocks, Reconciliation,
    ::testing::Values(
        ReconciliationCase{"BalancedWithProviderAdjustment", payment("TRC1", 100000, {70000, 35000}, {5000}), 0,
                           false,
                           {"TRC1", "BPR $1000.00 \u00B7 Claim payments $1050.00", "Provider adjustments $50.00",
                            "Balanced", true}},
        ReconciliationCase{"MissingAdjustmentIsNegativeVariance", payment("TRC1", 100000, {70000, 35000}), 0, false,
                           {"TRC1", "BPR $1000.00 \u00B7 Claim payments $1050.00", "Provider adjustments $0.00",
                            "Variance $-50.00", false}},
        ReconciliationCase{"NoClaimsVarianceIsThePayment", payment("T", 500), 0, false,
                           {"T", "BPR $5.00 \u00B7 Claim payments $0.00", "Provider adjustments $0.00",
                            "Variance $5.00", false}},
        ReconciliationCase{"ZeroPaymentNoClaimsIsBalanced", payment("T", 0), 0, false,
                           {"T", "BPR $0.00 \u00B7 Claim payments $0.00", "Provider adjustments $0.00", "Balanced",
                            true}},
        ReconciliationCase{"OneCentIsAVariance", payment("T", 10001, {10000}), 0, false,
                           {"T", "BPR $100.01 \u00B7 Claim payments $100.00", "Provider adjustments $0.00",
                            "Variance $0.01", false}},
        ReconciliationCase{"NegativeAdjustmentRaisesExpected", payment("T", 12500, {10000}, {-2500}), 0, false,
                           {"T", "BPR $125.00 \u00B7 Claim payments $100.00", "Provider adjustments $-25.00",
                            "Balanced", true}},
        ReconciliationCase{"ReversalLowersClaimPayments", payment("T", 6000, {10000, -4000}), 0, false,
                           {"T", "BPR $60.00 \u00B7 Claim payments $60.00", "Provider adjustments $0.00", "Balanced",
                            true}},
        ReconciliationCase{"EmptyTraceIsNumberedByPosition", payment("", 0), 2, false,
                           {"Payment 3", "BPR $0.00 \u00B7 Claim payments $0.00", "Provider adjustments $0.00",
                            "Balanced", true}},
        ReconciliationCase{"MaskedHidesTrace", payment("TRC1", 0), 0, true,
                           {"Payment 1", "BPR $0.00 \u00B7 Claim payments $0.00", "Provider adjustments $0.00",
                            "Balanced", true}}),
    [](const ::testing::TestParamInfo<ReconciliationCase>& param) { return std::string(param.param.name); });

}  // namespace

namespace {

using builders::adjustment;

// A claim billed `billed` and paid `paid`, with claim-level adjustments of
// `own` and one service line per entry of `lines` ({billed, paid, adjustments}).
struct LineAmounts {
  // Amounts here are cents, as in the claims built from them.
  std::int64_t billed;
  std::int64_t paid;
  std::vector<std::int64_t> adjustments;
};

// Line adjustments go on their service and are not copied to the claim, so a test can tell the two
// levels apart. Group and reason codes are fixed because the balance cases vary amounts alone.
Claim claimOf(std::int64_t billed, std::int64_t paid, const std::vector<std::int64_t>& own,
              const std::vector<LineAmounts>& lines = {}) {
  Claim claim = builders::claim("PCN", billed, paid, std::nullopt);
  for (const std::int64_t cents : own) claim.adjustments.push_back(adjustment("CO", "45", cents));
  for (const LineAmounts& line : lines) {
    Service service = builders::service("99213", {}, line.billed, line.paid);
    for (const std::int64_t cents : line.adjustments) service.adjustments.push_back(adjustment("PR", "2", cents));
    claim.services.push_back(service);
  }
  return claim;
}

TEST(ClaimBalance, UnexplainedAmountOfClaimAndServiceLines) {
  struct Case {
    const char* name;
    Claim claim;
    // Billed less paid less the adjustments of the claim and of its service lines. For "both
    // levels" that is 10000 - 7000 - 500 - 2500 = 0.
    std::int64_t claimAmount;
    // One amount per service line, counting that line's own adjustments alone: the line of "both
    // levels" leaves 10000 - 7000 - 2500 = 500 although its claim balances. Empty for a claim
    // without lines, since the whole vectors are compared.
    std::vector<std::int64_t> serviceAmounts;
  };
  const Case cases[] = {
      {"claim level only", claimOf(10000, 7000, {2000, 1000}), 0, {}},
      {"service level only", claimOf(10000, 7000, {}, {{6000, 4000, {2000}}, {4000, 3000, {1000}}}), 0, {0, 0}},
      {"both levels", claimOf(10000, 7000, {500}, {{10000, 7000, {2500}}}), 0, {500}},
      {"a reversal balances by the same rule", claimOf(-10000, -7000, {-3000}), 0, {}},
      {"negative adjustments", claimOf(10000, 12000, {-2000}), 0, {}},
      {"no adjustments", claimOf(10000, 7000, {}), 3000, {}},
      {"no adjustments, paid in full", claimOf(10000, 10000, {}), 0, {}},
      {"one cent off", claimOf(10000, 7000, {2999}), 1, {}},
      {"one cent over", claimOf(10000, 7000, {3001}), -1, {}},
      {"a line off, the claim whole", claimOf(10000, 7000, {}, {{10000, 7000, {1000}}, {0, 0, {2000}}}), 0,
       {2000, -2000}},
  };
  for (const Case& c : cases) {
    // Names the case in a failure, which would otherwise show just the loop's line.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ERAReport::unexplainedAmount(c.claim), c.claimAmount);
    std::vector<std::int64_t> services;
    for (const Service& service : c.claim.services) services.push_back(ERAReport::unexplainedAmount(service));
    EXPECT_EQ(services, c.serviceAmounts);
  }
}

TEST(ClaimBalance, PaymentFindingsListTheClaimsThatDoNotBalance) {
  Remittance remittance = payment("T", 7000);
  // Claim 1 leaves 100 - 0 = 100 and claim 3 leaves 5 - 0 - 6 = -1, so both directions count as
  // unbalanced. The all-zero claim 2 balances.
  remittance.claims = {claimOf(10000, 7000, {3000}), claimOf(100, 0, {}), claimOf(0, 0, {}), claimOf(5, 0, {6})};
  remittance.payment = 7000;
  const ERAReport::PaymentFindings findings = ERAReport::checkPayment(remittance);
  EXPECT_EQ(findings.unbalancedClaims, (std::vector<std::size_t>{1, 3}));
  // The claims pay 7000 in total, equal to the payment. An unbalanced claim shows up neither in
  // the variance nor in flagged().
  EXPECT_EQ(findings.variance, 0);
  EXPECT_FALSE(findings.flagged());
}

// Sets the three values by which a repeat is recognized. The payment has no claims, so a nonzero
// amount is also its variance, which the summary test relies on.
Remittance traced(const std::string& trace, const std::string& originator, std::int64_t cents) {
  Remittance r = payment(trace, cents);
  r.traceOriginator() = builders::keep(originator);
  return r;
}

TEST(SamePayment, RepeatsAreNamedByTheFirstEarlierMatch) {
  const Remittances review{
      traced("T1", "1512345678", 100),  // 0
      traced("T1", "9999999999", 100),  // another originator
      traced("T1", "1512345678", 101),  // another amount
      traced("", "1512345678", 100),    // no trace
      traced("", "1512345678", 100),    // no trace again: never a repeat
      traced("T1", "1512345678", 100),  // repeats 0
      traced("T1", "1512345678", 100),  // repeats 0, not 5
      traced("T1", "9999999999", 100),  // repeats 1
  };
  const ERAReport::ReviewFindings findings = ERAReport::checkReview(review);
  std::vector<std::optional<std::size_t>> repeats;
  for (const ERAReport::PaymentFindings& f : findings.payments) repeats.push_back(f.repeats);
  // Indexes are positions in the review. Payment 6 points to 0 and not to the nearer 5, because a
  // repeat names the first match.
  EXPECT_EQ(repeats, (std::vector<std::optional<std::size_t>>{std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                              std::nullopt, 0, 0, 1}));
  // Payments 5, 6 and 7; the first of each group is not counted.
  EXPECT_EQ(findings.repeated, 3u);
  // The two are equal in all three values, yet an empty trace identifies nothing and so matches
  // nothing.
  EXPECT_FALSE(ERAReport::samePayment(review[3], review[4]));
  EXPECT_TRUE(ERAReport::samePayment(review[0], review[5]));

  // Checked batch by batch, as intakes do, the same.
  ERAReport::PaymentRepeats table;
  ERAReport::ReviewFindings inBatches;
  // Batches of 3, 3 and 2 payments share one table. Passing the start keeps positions relative to
  // the whole review: payment 5 is at index 2 of its batch but still has to name payment 0.
  for (std::size_t start : {0u, 3u, 6u}) {
    const auto first = review.begin() + static_cast<std::ptrdiff_t>(start);
    const Remittances batch(first, first + static_cast<std::ptrdiff_t>(std::min<std::size_t>(3, review.size() - start)));
    inBatches.append(ERAReport::checkPayments(batch, start, table));
  }
  EXPECT_EQ(inBatches, findings);
  EXPECT_EQ(table.size(), 3u);  // the first of each trace, originator and amount; no empty trace
  // Many distinct payments, past the table's growth, each found again.
  Remittances many;
  // Trace and amount both change with i, so no two of these payments match.
  for (int i = 0; i < 5000; ++i) many.push_back(traced("M" + std::to_string(i), "1", i));
  ERAReport::PaymentRepeats large;
  ERAReport::checkPayments(many, 0, large);
  // A step of 97 samples the whole range without looking up all 5000.
  for (std::size_t i = 0; i < many.size(); i += 97) EXPECT_EQ(large.find(many[i]), std::optional<std::size_t>(i));
  // "M1" was entered with amount 1, so the trace and originator alone must not find it.
  EXPECT_EQ(large.find(traced("M1", "1", 2)), std::nullopt);
}

TEST(ReviewSummary, CountsWhatNeedsALook) {
  const auto summaryOf = [](Remittances review) {
    return ERAReport::reviewSummary(ERAReport::checkReview(review));
  };
  Remittance unbalanced = payment("U", 0);
  // Each claim leaves 100 unexplained but pays 0, so the payment of 0 has no variance and the
  // summary shows the claims alone.
  unbalanced.claims = {claimOf(100, 0, {}), claimOf(100, 0, {})};
  EXPECT_EQ(summaryOf({}), "0 payment(s) \u00B7 all balanced");
  EXPECT_EQ(summaryOf({payment("A", 0)}), "1 payment(s) \u00B7 all balanced");
  // Variances of 5 and -5 are counted by payment and do not cancel out.
  EXPECT_EQ(summaryOf({payment("A", 5), payment("B", -5)}), "2 payment(s) \u00B7 2 with a variance");
  EXPECT_EQ(summaryOf({traced("A", "1", 0), traced("A", "1", 0), unbalanced}),
            "3 payment(s) \u00B7 1 received twice \u00B7 2 claim(s) do not balance");
  // Both copies have a variance, but just the second one is a repeat, hence 2 and 1.
  EXPECT_EQ(summaryOf({traced("A", "1", 5), traced("A", "1", 5)}),
            "2 payment(s) \u00B7 2 with a variance \u00B7 1 received twice");
  EXPECT_EQ(ERAReport::samePaymentText(0), "Same payment as Payment 1");

  // Denials and reversals follow the findings, or "all balanced", and are
  // not findings themselves: the review still needs no look.
  Remittance denials = payment("D", 0);
  // All-zero claims balance, which leaves the status as the one thing that can put them in the
  // summary.
  denials.claims = {claimOf(0, 0, {}), claimOf(0, 0, {}), claimOf(0, 0, {}), claimOf(0, 0, {})};
  denials.claims[0].status = "4";
  denials.claims[2].status = "4";
  denials.claims[3].status = "22";
  const ERAReport::ReviewFindings denied = ERAReport::checkReview({payment("A", 0), denials});
  // Denied and reversed claims are listed without making any() true.
  EXPECT_FALSE(denied.any());
  EXPECT_EQ(denied.payments[1].deniedClaims, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(ERAReport::reviewSummary(denied),
            "2 payment(s) \u00B7 all balanced \u00B7 2 claim(s) denied \u00B7 1 reversal(s)");
  EXPECT_EQ(summaryOf({payment("A", 5), denials}),
            "2 payment(s) \u00B7 1 with a variance \u00B7 2 claim(s) denied \u00B7 1 reversal(s)");
}

}  // namespace
