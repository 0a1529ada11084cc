/*
 * Checks the totals of adjustments by reason, from hand-built reviews and from a sample file. Each
 * AdjustmentCase runs twice: once against its expected rows, and once to show that combining the
 * tables of two loads equals the table of the joined review. Separate tests cover sums that leave
 * the 64-bit range, where no table is returned, and compare the sample's table with totals added
 * up directly from the parsed model.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "parser/ERAParser.h"
#include "report/Adjustments.h"
#include "tests/report/Builders.h"

namespace {

using namespace builders;
using ERAReport::ProviderReasonTotal;
using ERAReport::ReasonTotal;

// A review with the rows it must give. Both row lists are compared in order, so they state the
// sorting as well as the sums.
struct AdjustmentCase {
  const char* name;
  Remittances review;
  std::vector<ReasonTotal> reasons;
  std::vector<ProviderReasonTotal> providers;
};

// Builds a claim from its own adjustments and from a list per service line: each inner vector
// becomes one line, even an empty one. The amounts of the claim and its lines are the same in
// every case and are not part of the expected rows.
Claim claimWith(std::vector<Adjustment> own, std::vector<std::vector<Adjustment>> lines = {}) {
  Claim c = claim("C", 100, 50, 0);
  for (const Adjustment& a : own) c.adjustments.push_back(a);
  for (const std::vector<Adjustment>& adjustments : lines) {
    Service s = service("99213", {}, 10, 5);
    for (const Adjustment& a : adjustments) s.adjustments.push_back(a);
    c.services.push_back(s);
  }
  return c;
}

// Puts the claims and provider adjustments into one payment. How a case splits them over payments
// matters, because provider reasons are counted once per payment.
Remittance paymentOf(std::vector<Claim> claims, std::vector<ProviderAdjustment> providers = {}) {
  Remittance r = payment("T", 0);
  for (const Claim& c : claims) r.claims.push_back(c);
  for (const ProviderAdjustment& p : providers) r.providerAdjustments.push_back(p);
  return r;
}

// A reason row reads group, code, claims, service lines, cents. In LineLevelOnly, CO 45 occurs
// three times on two lines of one claim: 1 claim, 2 lines, 3 x 2500 = 7500. A provider row reads
// reason, payments, cents: WO gives -7500 + 100 + 25 = -7375 over 2 payments, and L6 comes first
// although the amounts would also put it there.
std::vector<AdjustmentCase> adjustmentCases() {
  const Adjustment co45 = adjustment("CO", "45", 2500);
  const Adjustment pr1 = adjustment("PR", "1", 1000);
  return {
      {"ClaimLevelOnly",
       {paymentOf({claimWith({co45, pr1}), claimWith({co45})})},
       {{"CO", "45", 2, 0, 5000}, {"PR", "1", 1, 0, 1000}},
       {}},
      {"LineLevelOnly",
       {paymentOf({claimWith({}, {{co45}, {co45, co45}, {pr1}})})},
       {{"CO", "45", 1, 2, 7500}, {"PR", "1", 1, 1, 1000}},
       {}},
      // A claim that carries a pair at its own level and on lines counts once.
      {"BothOnOneClaim",
       {paymentOf({claimWith({co45}, {{co45}}), claimWith({}, {{co45}})})},
       {{"CO", "45", 2, 2, 7500}},
       {}},
      // Largest amount first: negatives last; equal amounts by their codes.
      {"NegativeAmountsAndTies",
       {paymentOf({claimWith({adjustment("OA", "23", -300), adjustment("PR", "2", 700), adjustment("CO", "97", 700)})})},
       {{"CO", "97", 1, 0, 700}, {"PR", "2", 1, 0, 700}, {"OA", "23", 1, 0, -300}},
       {}},
      // A reversal carries its original's adjustments negated: they cancel.
      {"AReversalAndItsOriginal",
       {paymentOf({claimWith({co45}), claimWith({adjustment("CO", "45", -2500)})})},
       {{"CO", "45", 2, 0, 0}},
       {}},
      // A composite reason's reference is not part of its code; one
      // payment with the reason twice counts once.
      {"ProviderAdjustments",
       {paymentOf({}, {providerAdjustment("WO", "REF1", -7500), providerAdjustment("WO", "", 100),
                       providerAdjustment("L6", "", 50)}),
        paymentOf({}, {providerAdjustment("WO", "X", 25)})},
       {},
       {{"L6", 1, 50}, {"WO", 2, -7375}}},
      {"GroupsTellPairsApart",
       {paymentOf({claimWith({adjustment("CO", "45", 1), adjustment("PI", "45", 1)})})},
       {{"CO", "45", 1, 0, 1}, {"PI", "45", 1, 0, 1}},
       {}},
      {"NothingAdjusted", {paymentOf({claimWith({})})}, {}, {}},
  };
}

void PrintTo(const AdjustmentCase& c, std::ostream* os) { *os << c.name; }

class AdjustmentsByReason : public ::testing::TestWithParam<AdjustmentCase> {};

TEST_P(AdjustmentsByReason, SumsEachPairOfCodesOnce) {
  const AdjustmentCase& c = GetParam();
  const auto table = ERAReport::adjustmentsByReason(c.review);
  // Stops the test here, because the lines below dereference the optional.
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(table->reasons, c.reasons);
  EXPECT_EQ(table->providers, c.providers);
}

// Two loads combined give the table of the whole review.
TEST_P(AdjustmentsByReason, OfTwoLoadsCombinedAreThoseOfTheReview) {
  const AdjustmentCase& c = GetParam();
  // The second load is the first case, whose pairs CO 45 and PR 1 recur in several others, so
  // combining has to merge rows as well as add new ones.
  const Remittances other = adjustmentCases().front().review;
  Remittances twice = c.review;
  for (const Remittance& r : other) twice.push_back(r);
  const auto first = ERAReport::adjustmentsByReason(c.review);
  const auto second = ERAReport::adjustmentsByReason(other);
  ASSERT_TRUE(first && second);
  // Both sides are optionals, so a refused combination would fail too. For the first case CO 45
  // doubles to 4 claims and 10000 cents.
  EXPECT_EQ(ERAReport::combined(*first, *second), ERAReport::adjustmentsByReason(twice));
}

// The case names become test names and so must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, AdjustmentsByReason, ::testing::ValuesIn(adjustmentCases()),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// A sum past the 64-bit range is refused, whether it arises inside one load,
// at a provider adjustment or in combining two.
TEST(AdjustmentsTooLarge, AreRefusedNeverWrapped) {
  const std::int64_t most = std::numeric_limits<std::int64_t>::max();
  // A single amount at the upper limit still fits, as the later check on this review shows.
  const Remittances near = {paymentOf({claimWith({adjustment("CO", "45", most)})})};
  Remittances over = near;
  // One more cent, on a service line of another payment, passes the limit because claim and line
  // amounts go into the same sum.
  over.push_back(paymentOf({claimWith({}, {{adjustment("CO", "45", 1)}})}));
  EXPECT_FALSE(ERAReport::adjustmentsByReason(over).has_value());
  // The lower limit counts as well: the smallest value minus 1 does not fit.
  EXPECT_FALSE(ERAReport::adjustmentsByReason(
                   {paymentOf({}, {providerAdjustment("WO", "", std::numeric_limits<std::int64_t>::min()),
                                   providerAdjustment("WO", "", -1)})})
                   .has_value());
  const auto table = ERAReport::adjustmentsByReason(near);
  ASSERT_TRUE(table.has_value());
  // Each table is in range by itself; only their sum is not.
  EXPECT_FALSE(ERAReport::combined(*table, *table).has_value());
  // Opposite signs that stay in range are fine however large.
  Remittances cancelling = near;
  // Negating the largest value is in range, as the smallest is one further from zero.
  cancelling.push_back(paymentOf({claimWith({adjustment("CO", "45", -most)})}));
  ASSERT_TRUE(ERAReport::adjustmentsByReason(cancelling).has_value());
  // The row stays in the table although its sum is 0.
  EXPECT_EQ(ERAReport::adjustmentsByReason(cancelling)->reasons.front().cents, 0);
}

// The sample: every amount of every triple and provider adjustment is in
// exactly one row.
TEST(AdjustmentsOfTheSample, AccountForEveryAdjustment) {
  // Binary mode passes the bytes on without line-end translation.
  std::ifstream in(std::string(QUILLFEN_SOURCE_DIR) + "/resources/synthetic-balanced.835", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const ERAParser::Result parsed = ERAParser::parse(std::move(text));
  // Refers into parsed, which must stay alive while review is used. If the parse gave an error,
  // std::get throws and the test fails.
  const Remittances& review = std::get<Remittances>(parsed);
  // Added up straight from the model, claim and line level together, so the expected totals do not
  // depend on the code under test.
  std::int64_t cas = 0;
  std::int64_t plb = 0;
  for (const Remittance& r : review) {
    for (const Claim& c : r.claims) {
      for (const Adjustment& a : c.adjustments) cas += a.cents;
      for (const Service& s : c.services)
        for (const Adjustment& a : s.adjustments) cas += a.cents;
    }
    for (const ProviderAdjustment& p : r.providerAdjustments) plb += p.cents;
  }
  const auto table = ERAReport::adjustmentsByReason(review);
  ASSERT_TRUE(table.has_value());
  // Keeps the comparison from passing as 0 against 0 with no rows.
  ASSERT_FALSE(table->reasons.empty());
  std::int64_t rows = 0;
  for (const ReasonTotal& row : table->reasons) rows += row.cents;
  std::int64_t providerRows = 0;
  for (const ProviderReasonTotal& row : table->providers) providerRows += row.cents;
  // An adjustment left out or counted twice would shift the total, unless its amount is 0 or
  // another error cancels it.
  EXPECT_EQ(rows, cas);
  EXPECT_EQ(providerRows, plb);
}

}  // namespace
