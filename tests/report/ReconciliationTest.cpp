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

struct ReconciliationCase {
  const char* name;
  Remittance remittance;
  std::size_t position;
  bool masked;
  ERAReport::ReconciliationBlock expected;
};

void PrintTo(const ReconciliationCase& c, std::ostream* out) { *out << c.name; }

class Reconciliation : public ::testing::TestWithParam<ReconciliationCase> {};

TEST_P(Reconciliation, BlockLines) {
  const ReconciliationCase& c = GetParam();
  EXPECT_EQ(ERAReport::reconciliationBlock(c.remittance, c.position, c.masked), c.expected);
}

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
