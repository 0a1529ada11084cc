/*
 * Checks the totals a Remittance derives from its claims and provider adjustments, and when two
 * adjustments are equal. Amounts are whole cents. The expected payment is the sum the claims paid
 * minus the provider adjustments, and the variance is the actual payment minus that.
 */
#include <gtest/gtest.h>

#include "parser/model/Remittance.h"
#include "tests/parser/X12Support.h"

namespace {

Claim claimPaying(std::int64_t paid, std::optional<std::int64_t> patientShare = std::nullopt) {
  Claim c;
  c.paid = paid;
  c.patientResponsibility() = patientShare;
  return c;
}

ProviderAdjustment providerAdjustment(std::int64_t cents) {
  ProviderAdjustment p;
  p.reason = "WO";
  p.cents = cents;
  return p;
}

TEST(RemittanceTotals, BalancedPaymentHasNoVariance) {
  Remittance r;
  r.payment = 100000;
  r.claims = {claimPaying(70000, 1500), claimPaying(35000)};
  r.providerAdjustments = {providerAdjustment(5000)};
  EXPECT_EQ(r.claimPaid(), 105000);
  EXPECT_EQ(r.providerAdjustment(), 5000);
  EXPECT_EQ(r.expectedPayment(), 100000);
  EXPECT_EQ(r.variance(), 0);
  // An absent patient share counts as 0.
  EXPECT_EQ(r.patientResponsibility(), 1500);

  r.providerAdjustments.clear();
  EXPECT_EQ(r.expectedPayment(), 105000);
  // 100000 - 105000: a negative variance means less was paid than the claims and adjustments
  // account for.
  EXPECT_EQ(r.variance(), -5000);
}

TEST(RemittanceTotals, ProviderAdjustmentsEnterWithTheirSignAndReversalsSubtract) {
  Remittance r;
  r.payment = 0;
  r.claims = {claimPaying(8000, 0), claimPaying(-8000, -2000)};
  r.providerAdjustments = {providerAdjustment(-250), providerAdjustment(100)};
  EXPECT_EQ(r.claimPaid(), 0);
  EXPECT_EQ(r.patientResponsibility(), -2000);
  EXPECT_EQ(r.providerAdjustment(), -150);
  // 0 - (-150) = 150, so a negative provider adjustment raises the expected payment.
  EXPECT_EQ(r.expectedPayment(), 150);
  EXPECT_EQ(r.variance(), -150);
}

TEST(RemittanceTotals, EmptyRemittanceSumsToZero) {
  const Remittance r;
  EXPECT_EQ(r.claimPaid(), 0);
  EXPECT_EQ(r.patientResponsibility(), 0);
  EXPECT_EQ(r.providerAdjustment(), 0);
  EXPECT_EQ(r.variance(), 0);
  EXPECT_EQ(r.interchangeControl(), "");
  EXPECT_EQ(r.groupControl(), "");
}

TEST(RemittanceTotals, ParsedTextReconciles) {
  const Remittance r = x12::parseOne(
      x12::text("BPR*I*1000.00*C*ACH~CLP*A*1*900*700*200~CLP*B*1*400*350~PLB*1*20241231*WO*50~"));
  // In dollars, 700 + 350 from the claims less 50 from the PLB gives the 1000 of the BPR. Claim B
  // states no patient amount, so only the 200 of claim A counts below.
  EXPECT_EQ(r.claimPaid(), 105000);
  EXPECT_EQ(r.patientResponsibility(), 20000);
  EXPECT_EQ(r.providerAdjustment(), 5000);
  EXPECT_EQ(r.variance(), 0);
}

Adjustment adjustment(std::optional<std::string_view> quantity) {
  Adjustment a{"CO", "45", 1000, std::nullopt};
  // Without a text the quantity stays empty, a state the equality test keeps apart from 0.
  if (quantity) a.quantity = Decimal::fromText(*quantity);
  return a;
}

TEST(AdjustmentEquality, QuantitiesCompareByValueAndAbsentIsNotZero) {
  EXPECT_EQ(adjustment("1"), adjustment("1.0"));
  EXPECT_EQ(adjustment("2.5"), adjustment("2.50"));
  EXPECT_EQ(adjustment(std::nullopt), adjustment(std::nullopt));
  EXPECT_NE(adjustment("1"), adjustment(std::nullopt));
  EXPECT_NE(adjustment("0"), adjustment(std::nullopt));
  EXPECT_NE(adjustment("1"), adjustment("1.01"));

  // From here each adjustment differs from its counterpart in a single field, so a comparison that
  // left out group, code or cents would fail its own check.
  Adjustment otherGroup = adjustment("1");
  otherGroup.group = "PR";
  EXPECT_NE(otherGroup, adjustment("1"));
  Adjustment otherCode = adjustment("1");
  otherCode.code = "253";
  EXPECT_NE(otherCode, adjustment("1"));
  Adjustment otherCents = adjustment("1");
  otherCents.cents = 1001;
  EXPECT_NE(otherCents, adjustment("1"));
}

}  // namespace
