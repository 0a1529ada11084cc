// The indexes the window finds its lines by, checked against the
// straightforward walks they replace: the heights' running sums, the claim
// details of many services, and the payments' sums.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "report/Reconciliation.h"
#include "tests/report/Builders.h"
#include "views/EntryHeights.h"
#include "views/Presentation.h"

// Failures show the line, not its bytes.
void PrintTo(const DetailItem& item, std::ostream* out) {
  *out << (item.kind == DetailItem::Kind::separator ? std::string("---") : '"' + item.text + '"') << " style "
       << static_cast<int>(item.style) << (item.semibold ? " semibold" : "");
}

void PrintTo(const ClaimDetails::Shapes& shapes, std::ostream* out) {
  *out << shapes.separators << " separators, " << shapes.headings << " headings, " << shapes.titles << " titles";
}

namespace {

TEST(EntryHeights, SumsAndFindsAsAListOfHeightsDoes) {
  // Estimates of 1 to 40 over a few blocks of entries, and heights set and
  // reset at random: every answer is the one of a plain list of heights.
  std::mt19937 random(835);
  const std::size_t count = 1500;
  std::vector<int> estimates(count + 1);
  for (int& estimate : estimates) estimate = static_cast<int>(random() % 40) + 1;
  std::vector<std::int64_t> estimatedTops{0};
  for (const int estimate : estimates) estimatedTops.push_back(estimatedTops.back() + estimate);
  EntryHeights heights([&](std::size_t entry) { return estimatedTops[entry]; });
  std::vector<int> expected;

  const auto check = [&](const char* step) {
    ASSERT_EQ(heights.size(), expected.size()) << step;
    std::int64_t top = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(heights.at(i), expected[i]) << step << ", entry " << i;
      ASSERT_EQ(heights.top(i), top) << step << ", entry " << i;
      // The first and the last point of the entry, and the gap before it.
      ASSERT_EQ(heights.find(top), i) << step << ", entry " << i;
      ASSERT_EQ(heights.find(top + expected[i] - 1), i) << step << ", entry " << i;
      top += expected[i];
    }
    ASSERT_EQ(heights.total(), top) << step;
    ASSERT_EQ(heights.find(-5), 0u) << step;
    ASSERT_EQ(heights.find(top + 5), expected.empty() ? 0 : expected.size() - 1) << step;
  };
  const auto setSome = [&](std::size_t changes) {
    for (std::size_t k = 0; k < changes; ++k) {
      const std::size_t i = random() % expected.size();
      // Now and then back to the estimate, which stores nothing.
      const int height = random() % 4 == 0 ? estimates[i] : static_cast<int>(random() % 90) + 1;
      heights.set(i, height);
      expected[i] = height;
    }
  };

  check("empty");
  heights.reset(count);
  expected.assign(estimates.begin(), estimates.begin() + count);
  check("estimates");
  setSome(400);
  check("set");
  // A new tail: what was found before `keep` stays.
  const std::size_t keep = 700;
  heights.resetFrom(keep, count - 200);
  expected.resize(count - 200);
  for (std::size_t i = keep; i < expected.size(); ++i) expected[i] = estimates[i];
  check("new tail");
  setSome(300);
  heights.resetFrom(keep, count);
  expected.resize(count);
  for (std::size_t i = keep; i < count; ++i) expected[i] = estimates[i];
  check("longer tail");
  heights.reset(count);
  expected.assign(estimates.begin(), estimates.begin() + count);
  check("reset");
}

// The head of a claim whose adjustments explain it: separator, heading,
// payment, identity (when shown) and billed lines.
std::ptrdiff_t bareClaimLines(bool masked) { return masked ? 4 : 5; }

// A claim of that one service that balances, so its own lines are the bare head.
Claim claimOf(const Service& service) {
  Claim alone;
  alone.services = {service};
  alone.billed = ERAReport::adjustmentTotal(service.adjustments);
  return alone;
}

// The claim details as a walk builds them: the claim's own lines from the
// claim without its services but with one more adjustment that stands for
// theirs (so that its unexplained amount is the whole claim's), that line
// dropped; then each service's lines from a balanced claim of that one
// service, its claim lines dropped.
std::vector<DetailItem> walkedItems(const Claim& claim, bool masked) {
  Claim own = claim;
  own.services = {};
  std::int64_t serviceAdjustments = 0;
  for (const Service& service : claim.services) serviceAdjustments += ERAReport::adjustmentTotal(service.adjustments);
  own.adjustments.push_back(builders::adjustment("XX", "STAND-IN", serviceAdjustments));
  std::vector<DetailItem> items = claimDetailItems(own, masked);
  std::erase_if(items, [](const DetailItem& item) { return item.text.starts_with("XX STAND-IN "); });
  for (const Service& service : claim.services) {
    const std::vector<DetailItem> lines = claimDetailItems(claimOf(service), masked);
    items.insert(items.end(), lines.begin() + bareClaimLines(masked), lines.end());
  }
  return items;
}

// `count` services with and without a date line, adjustments and remarks, in
// a pattern that lands every kind of line on every side of a word of 64.
Claim claimOfServices(std::size_t count) {
  Claim claim;
  claim.patient() = "JANE DOE";
  claim.adjustments = {builders::adjustment("CO", "45", 100)};
  claim.remarks() = {"M15"};
  for (std::size_t i = 0; i < count; ++i) {
    Service service;
    service.procedure = "99213";
    service.billed = static_cast<std::int64_t>(i);
    if (i % 3 == 0) service.dates() = {{"472", "2024-01-05"}};
    if (i % 5 == 1) service.dates() = {{"150", "2024-01-01"}};  // not the service date
    for (std::size_t k = 0; k < i % 4; ++k) {
      Adjustment adjustment;
      adjustment.group = "PR";
      adjustment.code = "1";
      adjustment.cents = static_cast<std::int64_t>(i * 10 + k);
      service.adjustments.push_back(adjustment);
    }
    if (i % 7 == 0) service.remarks() = {"N130"};
    // Some lines balance, most do not.
    if (i % 6 == 2) service.billed = ERAReport::adjustmentTotal(service.adjustments);
    claim.services.push_back(service);
  }
  return claim;
}

// Counts the shapes before each item by walking them.
std::vector<ClaimDetails::Shapes> walkedShapes(const ClaimDetails& details) {
  std::vector<ClaimDetails::Shapes> before{{}};
  for (std::size_t i = 0; i < details.size(); ++i) {
    ClaimDetails::Shapes next = before.back();
    const DetailItem shape = details.shape(i);
    if (shape.kind == DetailItem::Kind::separator) {
      ++next.separators;
    } else if (shape.style == TextStyle::headline) {
      ++next.headings;
    } else if (shape.style == TextStyle::subheadline && shape.semibold) {
      ++next.titles;
    } else {
      EXPECT_EQ(shape, DetailItem{}) << i;  // a body line
    }
    before.push_back(next);
  }
  return before;
}

void expectSameItems(const ClaimDetails& details, const std::vector<DetailItem>& expected, const char* what) {
  ASSERT_EQ(details.size(), expected.size()) << what;
  for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(details.at(i), expected[i]) << what << ", item " << i;
}

TEST(ClaimDetailsIndex, ManyServicesGiveTheLinesOfTheWalk) {
  const Claim claim = claimOfServices(300);
  for (bool masked : {false, true}) {
    SCOPED_TRACE(masked ? "masked" : "shown");
    const std::vector<DetailItem> expected = walkedItems(claim, masked);
    const ClaimDetails details(claim, masked);
    expectSameItems(details, expected, "built");
    // The other form, from the same reading of the services.
    expectSameItems(ClaimDetails(claim, !masked).withMasked(masked), expected, "switched");
    const std::vector<ClaimDetails::Shapes> shapes = walkedShapes(details);
    for (std::size_t i = 0; i < shapes.size(); ++i) ASSERT_EQ(details.shapesBefore(i), shapes[i]) << i;
    EXPECT_EQ(details.shapesBefore(details.size() + 10), shapes.back());
  }
}

TEST(ClaimDetailsIndex, ServicesReadInSlicesGiveTheLinesOfTheWalk) {
  // Enough services to be read by several threads where there are cores; a
  // slice that starts from a wrong count moves every line after it, so the
  // services at both ends of each word of 64, a spread of others and the
  // last ones are compared.
  const std::size_t count = 140'000;
  const Claim claim = claimOfServices(count);
  for (bool masked : {false, true}) {
    SCOPED_TRACE(masked ? "masked" : "shown");
    const ClaimDetails details = ClaimDetails(claim, !masked).withMasked(masked);
    const std::ptrdiff_t bareClaim = bareClaimLines(masked);
    std::size_t start = static_cast<std::size_t>(bareClaim) + (ERAReport::unexplainedAmount(claim) != 0 ? 1 : 0) +
                        claim.adjustments.size() + claim.remarks().size();
    for (std::size_t s = 0; s < count; ++s) {
      const Service& service = claim.services[s];
      const std::size_t lines = std::size_t{3} + (!masked && service.dates().find("472") ? 1u : 0u) +
                                (ERAReport::unexplainedAmount(service) != 0 ? 1u : 0u) + service.adjustments.size() +
                                service.remarks().size();
      if (s % 64 == 0 || s % 64 == 63 || s % 37 == 0 || s + 200 > count) {
        const std::vector<DetailItem> expected = claimDetailItems(claimOf(service), masked);
        ASSERT_EQ(static_cast<std::size_t>(expected.end() - expected.begin() - bareClaim), lines) << s;
        for (std::size_t k = 0; k < lines; ++k) {
          ASSERT_EQ(details.at(start + k), expected[static_cast<std::size_t>(bareClaim) + k]) << "service " << s;
        }
        // Its separator and title come after those of every service before it.
        EXPECT_EQ(details.shapesBefore(start + 1), (ClaimDetails::Shapes{s + 2, 1, s})) << s;
        EXPECT_EQ(details.shapesBefore(start + 2), (ClaimDetails::Shapes{s + 2, 1, s + 1})) << s;
      }
      start += lines;
    }
    EXPECT_EQ(details.size(), start);
  }
}

TEST(ClaimDetailsIndex, NoServicesAndNoClaim) {
  Claim claim;
  claim.adjustments = {builders::adjustment("CO", "45", 100)};
  for (bool masked : {false, true}) {
    const ClaimDetails details(claim, masked);
    expectSameItems(details, walkedItems(claim, masked), masked ? "masked" : "shown");
    EXPECT_EQ(details.shapesBefore(details.size()), (ClaimDetails::Shapes{1, 1, 0}));
  }
  EXPECT_EQ(ClaimDetails().withMasked(true).size(), 0u);
  EXPECT_EQ(ClaimDetails().shapesBefore(3), ClaimDetails::Shapes{});
}

TEST(ReconciliationBlocks, SameLinesAsEachBlockMadeAlone) {
  Remittances transactions{
      builders::payment("TRACE-1", 100, {100}),
      builders::payment("", 500, {100, 200}, {50, -25}),
      builders::payment("TRACE-3", -300, {}, {300}),
  };
  // Millions of claims are summed in slices; 200,000 suffice to split them.
  std::vector<std::int64_t> paid(200'000);
  for (std::size_t i = 0; i < paid.size(); ++i) paid[i] = static_cast<std::int64_t>(i % 1000) - 400;
  transactions.push_back(builders::payment("BIG", 12345, paid, std::vector<std::int64_t>(70'000, 3)));

  // The lines of findings follow the block, whatever was summed.
  const ERAReport::ReviewFindings findings = ERAReport::checkReview(transactions);
  const auto items = [&](std::size_t i, bool masked) {
    return reconciliationBlockItems(transactions[i], i, masked, findings.payments[i]);
  };
  ReconciliationBlocks blocks;
  // Each payment first in one form, then in the other from what was summed.
  for (bool first : {false, true}) {
    for (bool masked : {first, !first}) {
      for (std::size_t i = 0; i < transactions.size(); ++i) {
        EXPECT_EQ(blocks.items(transactions, i, masked, findings.payments[i]), items(i, masked))
            << i << (masked ? " masked" : " shown");
      }
    }
    blocks.clear();
  }
  // The same from the sums an intake's worker makes.
  for (bool masked : {false, true}) {
    for (std::size_t i = 0; i < transactions.size(); ++i) {
      const PaymentSums sums = sumPayment(transactions[i]);
      EXPECT_EQ(blocks.items(transactions, i, masked, findings.payments[i], &sums), items(i, masked))
          << i << (masked ? " masked" : " shown");
    }
    blocks.clear();
  }
}

}  // namespace
