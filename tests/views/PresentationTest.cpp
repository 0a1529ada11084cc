// The presentation models, checked as plain values without drawing anything.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "report/ERAReport.h"
#include "tests/report/Builders.h"
#include "views/ClaimRows.h"
#include "views/Presentation.h"

namespace {

using builders::keep;
using builders::payment;

Adjustment adjustment(std::string group, std::string code, std::int64_t cents) {
  Adjustment entry;
  entry.group = keep(group);
  entry.code = keep(code);
  entry.cents = cents;
  return entry;
}

// One line per item: text as shown, "---" for a separator.
std::vector<std::string> texts(const std::vector<DetailItem>& items) {
  std::vector<std::string> lines;
  for (const DetailItem& item : items) lines.push_back(item.kind == DetailItem::Kind::separator ? "---" : item.text);
  return lines;
}

TEST(ReconciliationItems, HeadingThenFourLinesPerPaymentKeyedByPosition) {
  // Two payments with the same trace are two blocks.
  const std::vector<Remittance> transactions{payment("SAME", 100, {100}), payment("SAME", 100)};
  const std::vector<DetailItem> items = reconciliationItems(transactions, false);
  EXPECT_EQ(texts(items), (std::vector<std::string>{
                              "Payment reconciliation", "SAME", "BPR $1.00 \u00B7 Claim payments $1.00",
                              "Provider adjustments $0.00", "Balanced", "SAME", "BPR $1.00 \u00B7 Claim payments $0.00",
                              "Provider adjustments $0.00", "Variance $1.00"}));
  EXPECT_EQ(items[0].style, TextStyle::headline);
  for (std::size_t i = 1; i < items.size(); ++i) {
    EXPECT_EQ(items[i].style, TextStyle::callout) << i;
    EXPECT_EQ(items[i].joinsPrevious, (i - 1) % 4 != 0) << i;  // the title starts a block
  }
  EXPECT_EQ(items[4].symbol, Symbol::checkmarkCircle);
  EXPECT_EQ(items[4].tint, Tint::green);
  EXPECT_EQ(items[8].symbol, Symbol::exclamationmarkCircle);
  EXPECT_EQ(items[8].tint, Tint::orange);
  EXPECT_EQ(texts(reconciliationItems({}, false)), std::vector<std::string>{"Payment reconciliation"});
}

class ClaimDetails : public ::testing::Test {
protected:
  ClaimDetails() {
    claim.control = "PCN1";
    claim.patient() = "JANE DOE";
    claim.memberID() = "M1";
    claim.policyID() = "P9";
    claim.subscriber() = "JOHN DOE";  // never shown here
    claim.billed = 20000;
    claim.adjustments = {adjustment("CO", "45", 1234), adjustment("CO", "45", 1234)};
    claim.remarks() = {"M15", "M15"};
    Service office;
    office.procedure = "99213";
    office.modifiers() = {"25", "59"};
    office.billed = 15000;
    office.paid = 9000;
    office.dates() = {{"472", "2024-01-05"}, {"150", "2024-01-01"}};
    office.adjustments = {adjustment("PR", "1", -500)};
    office.remarks() = {"N130"};
    Service lab;
    lab.procedure = "80053";
    lab.billed = 5000;
    lab.dates() = {{"150", "2024-01-01"}, {"151", "2024-01-02"}};
    claim.services = {office, lab};
  }
  Claim claim;
};

TEST_F(ClaimDetails, EveryLineInOrderWithIdentifiersShown) {
  EXPECT_EQ(texts(claimDetailItems(claim, false)),
            (std::vector<std::string>{"---", "Claim details", "JANE DOE \u00B7 M1 \u00B7 P9", "Billed $200.00",
                                      "CO 45 \u00B7 $12.34", "CO 45 \u00B7 $12.34", "M15", "M15", "---",
                                      "99213 \u00B7 25 \u00B7 59", "Billed $150.00 \u00B7 Paid $90.00", "2024-01-05",
                                      "PR 1 \u00B7 $-5.00", "N130", "---", "80053", "Billed $50.00 \u00B7 Paid $0.00"}));
}

TEST_F(ClaimDetails, HidingIdentifiersDropsIdentityAndServiceDateOnly) {
  EXPECT_EQ(texts(claimDetailItems(claim, true)),
            (std::vector<std::string>{"---", "Claim details", "Billed $200.00", "CO 45 \u00B7 $12.34",
                                      "CO 45 \u00B7 $12.34", "M15", "M15", "---", "99213 \u00B7 25 \u00B7 59",
                                      "Billed $150.00 \u00B7 Paid $90.00", "PR 1 \u00B7 $-5.00", "N130", "---",
                                      "80053", "Billed $50.00 \u00B7 Paid $0.00"}));
}

TEST_F(ClaimDetails, Styles) {
  const std::vector<DetailItem> items = claimDetailItems(claim, false);
  EXPECT_EQ(items[1].style, TextStyle::headline);
  EXPECT_EQ(items[9].style, TextStyle::subheadline);
  EXPECT_TRUE(items[9].semibold);
  EXPECT_EQ(items[3].style, TextStyle::body);
  EXPECT_FALSE(items[3].semibold);
}

TEST_F(ClaimDetails, ShapesMatchTheItems) {
  // A view sizes the lines it has not made yet from their shapes alone.
  for (bool masked : {false, true}) {
    const ::ClaimDetails section(claim, masked);
    const std::vector<DetailItem> items = claimDetailItems(claim, masked);
    ASSERT_EQ(section.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      const DetailItem shape = section.shape(i);
      EXPECT_EQ(shape.kind, items[i].kind) << i;
      EXPECT_EQ(shape.style, items[i].style) << i;
      EXPECT_EQ(shape.semibold, items[i].semibold) << i;
    }
  }
  EXPECT_EQ(::ClaimDetails().size(), 0u);
}

TEST(ClaimIdentityLine, DropsEmptyPartsOnly) {
  struct Case {
    std::string patient, memberID, policyID, expected;
  };
  for (const Case& c : {Case{"", "M1", "P9", "M1 \u00B7 P9"}, Case{"ANN", "", "", "ANN"},
                        Case{"", "", "", ""}, Case{" ", "", "P9", "  \u00B7 P9"}}) {
    Claim claim;
    claim.patient() = keep(c.patient);
    claim.memberID() = keep(c.memberID);
    claim.policyID() = keep(c.policyID);
    // The bare claim: separator, heading, identity, billed and nothing else.
    EXPECT_EQ(texts(claimDetailItems(claim, false)),
              (std::vector<std::string>{"---", "Claim details", c.expected, "Billed $0.00"}))
        << c.expected;
  }
}

TEST(ServiceTitle, ProcedureAndModifiersJoined) {
  Claim claim;
  Service bare;
  Service modifiersOnly;
  modifiersOnly.modifiers() = {"25"};
  claim.services = {bare, modifiersOnly};
  const std::vector<std::string> lines = texts(claimDetailItems(claim, false));
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[8], " \u00B7 25");
}

class Rows : public ::testing::Test {
protected:
  Rows() {
    // Two payments with 2 and 3 claims, and one without claims between them.
    for (std::size_t counts : {2u, 0u, 3u}) {
      Remittance remittance;
      for (std::size_t i = 0; i < counts; ++i) {
        Claim claim;
        claim.control = keep("C" + std::to_string(transactions.size()) + "." + std::to_string(i));
        remittance.claims.push_back(claim);
      }
      transactions.push_back(remittance);
    }
  }
  std::vector<Remittance> transactions;
};

// The rows the claims table is built from, and the lookup the details use.
TEST_F(Rows, NumberedAcrossRemittances) {
  const ClaimRowIndex rows = claimRows(transactions);
  ASSERT_EQ(rows.size(), 5u);
  const std::vector<ClaimPosition> positions{{0, 0}, {0, 1}, {2, 0}, {2, 1}, {2, 2}};
  const std::vector<std::string> controls{"C0.0", "C0.1", "C2.0", "C2.1", "C2.2"};
  for (std::size_t id = 0; id < rows.size(); ++id) {
    EXPECT_EQ(rows.at(id), positions[id]) << id;
    const Claim* claim = claimForRow(transactions, static_cast<std::int64_t>(id));
    ASSERT_NE(claim, nullptr);
    EXPECT_EQ(claim->control, controls[id]);
  }
}

TEST_F(Rows, RemittancesWithoutClaimsAddNoRows) {
  // Without claims first, between and last.
  transactions.insert(transactions.begin(), Remittance{});
  transactions.push_back(Remittance{});
  const ClaimRowIndex rows = claimRows(transactions);
  const std::vector<ClaimPosition> positions{{1, 0}, {1, 1}, {3, 0}, {3, 1}, {3, 2}};
  ASSERT_EQ(rows.size(), positions.size());
  for (std::size_t id = 0; id < rows.size(); ++id) EXPECT_EQ(rows.at(id), positions[id]) << id;
  EXPECT_EQ(claimRows({}).size(), 0u);
  EXPECT_EQ(claimRows(std::vector<Remittance>(3)).size(), 0u);
}

TEST_F(Rows, AnIdOfNoRowSelectsNothing) {
  EXPECT_EQ(claimForRow(transactions, std::nullopt), nullptr);
  EXPECT_EQ(claimForRow(transactions, 5), nullptr);
  EXPECT_EQ(claimForRow(transactions, -1), nullptr);
  EXPECT_EQ(selectedClaimDetails(transactions, 5, false).size(), 0u);
  EXPECT_EQ(selectedClaimDetails({}, 0, false).size(), 0u);
  EXPECT_NE(selectedClaimDetails(transactions, 4, false).size(), 0u);
}

TEST(ClaimCells, TextsPerColumn) {
  Claim claim;
  claim.control = "PCN7";
  claim.patient() = "";
  claim.status = "22";
  claim.paid = -4000;
  struct Case {
    std::optional<std::int64_t> share;
    bool masked;
    std::vector<std::string> cells;
  };
  for (const Case& c : {Case{std::nullopt, false, {"PCN7", "", "22", "-40.00", "\u2014"}},
                        Case{0, false, {"PCN7", "", "22", "-40.00", "0.00"}},
                        Case{1250, true, {"Claim 8", "Hidden", "22", "-40.00", "12.50"}}}) {
    claim.patientResponsibility() = c.share;
    std::vector<std::string> cells;
    for (int column = 0; column < claimColumnCount; ++column) {
      cells.push_back(claimCell(claim, 7, static_cast<ClaimColumn>(column), c.masked));
    }
    EXPECT_EQ(cells, c.cells);
  }
  std::vector<std::string> titles;
  for (int column = 0; column < claimColumnCount; ++column) {
    titles.emplace_back(claimColumnTitle(static_cast<ClaimColumn>(column)));
    EXPECT_FALSE(claimColumnToolTip(static_cast<ClaimColumn>(column)).empty());
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Claim", "Patient", "Status", "Insurance paid", "Patient share"}));
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(DisplayText, CutsBeyondTenThousandCharactersWithAnEllipsis) {
  const std::string a10k(10'000, 'A');
  const std::string e10k = repeated("\u00E9", 10'000);  // two bytes each
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  for (const Case& c : {Case{"empty", "", ""}, Case{"at the limit", a10k, a10k},
                        Case{"one over", a10k + "B", a10k + "\u2026"},
                        Case{"counted in characters, not bytes", e10k, e10k},
                        Case{"cut between characters", e10k + "\u00E9\u00E9", e10k + "\u2026"},
                        Case{"four-byte characters", repeated("\U0001F600", 10'001),
                             repeated("\U0001F600", 10'000) + "\u2026"}}) {
    EXPECT_EQ(displayText(c.text), c.shown) << c.name;
  }
}

TEST(DisplayText, TextsFromAFileAreShortenedOnScreenAndWholeInTheReport) {
  const std::string name(30'000, 'N');
  Remittance remittance = payment(std::string(12'000, 'T'), 0, {0});
  Claim& claim = remittance.claims[0];
  claim.control = keep(std::string(20'000, 'C'));
  claim.patient() = keep(name);
  claim.memberID() = "M1";
  claim.status = keep(std::string(10'001, '1'));
  claim.adjustments = {adjustment("CO", std::string(20'000, '9'), 100)};
  claim.remarks() = {keep(std::string(15'000, 'R'))};
  Service service;
  service.procedure = keep(std::string(10'000, 'P'));
  service.modifiers() = {"25"};
  claim.services = {service};

  EXPECT_EQ(claimCell(claim, 0, ClaimColumn::claim, false), std::string(10'000, 'C') + "\u2026");
  EXPECT_EQ(claimCell(claim, 0, ClaimColumn::patient, false), std::string(10'000, 'N') + "\u2026");
  EXPECT_EQ(claimCell(claim, 0, ClaimColumn::status, false), std::string(10'000, '1') + "\u2026");

  const std::vector<std::string> lines = texts(claimDetailItems(claim, false));
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[2], std::string(10'000, 'N') + "\u2026");  // the member ID lies beyond the cut
  EXPECT_EQ(lines[4], "CO " + std::string(9'997, '9') + "\u2026");
  EXPECT_EQ(lines[5], std::string(10'000, 'R') + "\u2026");
  EXPECT_EQ(lines[7], std::string(10'000, 'P') + "\u2026");  // the modifier lies beyond it
  EXPECT_EQ(reconciliationItems({remittance}, false)[1].text, std::string(10'000, 'T') + "\u2026");

  const std::string report = ERAReport::csv({remittance}, false);
  EXPECT_NE(report.find(name), std::string::npos);
  EXPECT_NE(report.find(claim.control), std::string::npos);
  EXPECT_NE(report.find(remittance.trace), std::string::npos);
}

TEST(WindowItemsTable, ShownItemsPerCondition) {
  struct Case {
    bool hasTransactions, reading, hasStatus;
    WindowItems expected;  // hint, spinner, placeholder, status line
  };
  for (const Case& c : {Case{false, false, false, {true, false, true, false}},
                        Case{false, false, true, {true, false, true, true}},
                        Case{false, true, false, {false, true, true, false}},
                        Case{true, true, true, {false, true, false, true}},
                        Case{true, false, false, {false, false, false, false}}}) {
    EXPECT_EQ(windowItems(c.hasTransactions, c.reading, c.hasStatus), c.expected)
        << c.hasTransactions << c.reading << c.hasStatus;
  }
}

}  // namespace
