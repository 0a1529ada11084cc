/*
 * Loads the bundled sample remittance through readFiles and checks that its figures agree from the
 * services up to the payment. The test first requires one clean load with one payment, since the
 * rest reads transactions[0]. It then walks the claims, adding up amounts in whole cents, so the
 * comparisons are exact.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/Intake.h"

namespace {

const std::filesystem::path samplePath =
    std::filesystem::path(QUILLFEN_SOURCE_DIR) / "resources" / "synthetic-balanced.835";

TEST(Sample, IsOneBalancedPaymentWithFourClaims) {
  const IntakeResult result = readFiles({samplePath}, 0);
  ASSERT_EQ(intakeStatus(result), "1 file(s) loaded");
  ASSERT_EQ(result.transactions.size(), 1u);
  const Remittance& r = result.transactions[0];

  EXPECT_TRUE(r.interchange.has_value());
  EXPECT_TRUE(r.group.has_value());
  EXPECT_EQ(r.payer, "EXAMPLE HEALTH PLAN");
  EXPECT_FALSE(r.trace.empty());
  EXPECT_EQ(r.paymentDate, "2024-03-01");
  ASSERT_EQ(r.claims.size(), 4u);
  EXPECT_EQ(r.providerAdjustments.size(), 2u);
  // The zero variance below says more because this is not zero: the payment equals the claim
  // payments only once the provider adjustments are counted.
  EXPECT_NE(r.providerAdjustment(), 0);
  EXPECT_EQ(r.variance(), 0);

  for (const Claim& c : r.claims) {
    SCOPED_TRACE(c.control);
    EXPECT_FALSE(c.patient().empty());
    EXPECT_FALSE(c.subscriber().empty());
    EXPECT_FALSE(c.dates().empty());
    ASSERT_FALSE(c.services.empty());
    // Every charged cent is either paid or adjusted, at claim or service level.
    std::int64_t adjusted = 0;
    std::int64_t servicesBilled = 0;
    std::int64_t servicesPaid = 0;
    for (const Adjustment& a : c.adjustments) adjusted += a.cents;
    for (const Service& s : c.services) {
      EXPECT_EQ(s.dates().count("472"), 1u);
      servicesBilled += s.billed;
      servicesPaid += s.paid;
      std::int64_t serviceAdjusted = 0;
      for (const Adjustment& a : s.adjustments) serviceAdjusted += a.cents;
      adjusted += serviceAdjusted;
    }
    // The services must add up to the claim's own billed and paid amounts.
    EXPECT_EQ(servicesBilled, c.billed);
    EXPECT_EQ(servicesPaid, c.paid);
    EXPECT_EQ(c.billed, c.paid + adjusted);
  }
}

}  // namespace
