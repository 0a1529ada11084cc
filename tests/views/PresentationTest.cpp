// The presentation models, checked as plain values without drawing anything.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "report/ERAReport.h"
#include "report/Reconciliation.h"
#include "tests/report/Builders.h"
#include "app/ClaimRowIndex.h"
#include "views/FindingTexts.h"
#include "views/Presentation.h"

namespace {

using builders::keep;
using builders::payment;

// Amounts are whole cents: 1234 is shown as $12.34, and a negative amount adds to what is paid.
Adjustment adjustment(std::string group, std::string code, std::int64_t cents) {
  Adjustment entry;
  entry.group = keep(group);
  entry.code = keep(code);
  entry.cents = cents;
  return entry;
}

// The builder's claims bill what they were paid, so that they balance.
Remittance balanced(Remittance remittance) {
  // With billed equal to paid there is no difference left for an adjustment to explain. The
  // remittance is taken by value, so the caller's own is untouched.
  for (Claim& claim : remittance.claims) claim.billed = claim.paid;
  return remittance;
}

// One line per item: text as shown, "---" for a separator.
std::vector<std::string> texts(const std::vector<DetailItem>& items) {
  std::vector<std::string> lines;
  for (const DetailItem& item : items) lines.push_back(item.kind == DetailItem::Kind::separator ? "---" : item.text);
  return lines;
}

TEST(ReconciliationItems, HeadingThenFourLinesPerPaymentKeyedByPosition) {
  // Two payments with the same trace are two blocks.
  const Remittances transactions{balanced(payment("SAME", 100, {100})), payment("SAME", 200)};
  // The first payment of 1.00 is covered by its claim. The second of 2.00 has no claims and so is
  // off by its full amount. They share a trace but not an amount, and are not counted as received
  // twice.
  const std::vector<DetailItem> items =
      reconciliationItems(transactions, ERAReport::checkReview(transactions), false);
  EXPECT_EQ(texts(items), (std::vector<std::string>{
                              "Payment reconciliation", "2 payment(s) \u00B7 1 with a variance",
                              "Payment 1 \u00B7 SAME", "BPR $1.00 \u00B7 Claim payments $1.00",
                              "Provider adjustments $0.00", "Balanced", "Payment 2 \u00B7 SAME",
                              "BPR $2.00 \u00B7 Claim payments $0.00", "Provider adjustments $0.00",
                              "Variance $2.00"}));
  EXPECT_EQ(items[0].style, TextStyle::headline);
  EXPECT_EQ(items[1].style, TextStyle::body);
  for (std::size_t i = 2; i < items.size(); ++i) {
    EXPECT_EQ(items[i].style, TextStyle::callout) << i;
    // Items 0 and 1 are the head, and the blocks start at 2 and 6. The step of four holds because
    // neither payment has a finding line after its status.
    EXPECT_EQ(items[i].joinsPrevious, (i - 2) % 4 != 0) << i;  // the title starts a block
  }
  // Items 5 and 9 are the last lines of the two blocks, where the status stands.
  EXPECT_EQ(items[5].symbol, Symbol::checkmarkCircle);
  EXPECT_EQ(items[5].tint, Tint::green);
  EXPECT_EQ(items[9].symbol, Symbol::exclamationmarkCircle);
  EXPECT_EQ(items[9].tint, Tint::orange);
  EXPECT_EQ(texts(reconciliationItems({}, {}, false)),
            (std::vector<std::string>{"Payment reconciliation", "0 payment(s) \u00B7 all balanced"}));
}

// A payment received twice with a claim that does not balance, a third
// payment of the same trace from another originator, and a fourth with a
// variance whose claim does not balance either.
Remittances reviewWithFindings() {
  // The payment and its claim are both 10.00, so the payment balances even though the claim,
  // changed below, does not.
  Remittance first = payment("TRC1", 1000, {1000});
  first.traceOriginator() = "1512345678";
  first.claims[0].billed = 1500;  // 5.00 that no adjustment explains
  Remittance other = first;
  // The same trace and amount from another originator is a different payment, so this one must not
  // count as a repeat.
  other.traceOriginator() = "9999999999";
  Remittance fourth = other;
  fourth.trace = keep("TRC4");
  // 9.00 paid for claims of 10.00 leaves a variance of -1.00.
  fourth.payment = 900;
  // The first payment is in the list twice, which makes position 1 a repeat of position 0.
  return {first, first, other, fourth};
}

TEST(ReconciliationItems, FindingsFollowTheirBlockAndCountInTheSummary) {
  const Remittances transactions = reviewWithFindings();
  const ERAReport::ReviewFindings findings = ERAReport::checkReview(transactions);
  // The findings are computed once and shown both ways, since hiding identifiers may change
  // neither their number nor their order.
  for (const bool masked : {false, true}) {
    SCOPED_TRACE(masked ? "hidden" : "shown");
    const std::vector<DetailItem> items = reconciliationItems(transactions, findings, masked);
    const std::string trace = masked ? "" : " \u00B7 TRC1";
    // Hiding identifiers changes the titles only. The claims line of a block
    // that balances says they are its claims.
    EXPECT_EQ(texts(items),
              (std::vector<std::string>{"Payment reconciliation",
                                        "4 payment(s) \u00B7 1 with a variance \u00B7 1 received twice \u00B7 4 "
                                        "claim(s) do not balance",
                                        "Payment 1" + trace, "BPR $10.00 \u00B7 Claim payments $10.00",
                                        "Provider adjustments $0.00", "Balanced",
                                        "1 claim(s) in this payment do not balance", "Payment 2" + trace,
                                        "BPR $10.00 \u00B7 Claim payments $10.00", "Provider adjustments $0.00",
                                        "Balanced", "Same payment as Payment 1",
                                        "1 claim(s) in this payment do not balance", "Payment 3" + trace,
                                        "BPR $10.00 \u00B7 Claim payments $10.00", "Provider adjustments $0.00",
                                        "Balanced", "1 claim(s) in this payment do not balance",
                                        masked ? "Payment 4" : "Payment 4 \u00B7 TRC4",
                                        "BPR $9.00 \u00B7 Claim payments $10.00", "Provider adjustments $0.00",
                                        "Variance $-1.00", "1 claim(s) do not balance"}));
    // Orange both; the repeat with the icon.
    EXPECT_EQ(items[11].tint, Tint::orange);
    // The head takes items 0 and 1, payment 1 items 2 to 6 and payment 2 items 7 to 12. So 11 is
    // the repeat, 12 the claims line, and 13 the title of payment 3.
    EXPECT_EQ(items[11].symbol, Symbol::exclamationmarkCircle);
    EXPECT_EQ(items[12].tint, Tint::orange);
    EXPECT_EQ(items[12].symbol, Symbol::none);
    EXPECT_TRUE(items[12].joinsPrevious);
    EXPECT_FALSE(items[13].joinsPrevious);
  }
  // Four fixed lines plus one for the claim that does not balance. The repeated payment has one
  // more for naming the payment it repeats.
  EXPECT_EQ(reconciliationBlockLines(findings.payments[0]), 5u);
  EXPECT_EQ(reconciliationBlockLines(findings.payments[1]), 6u);
}

TEST(ReconciliationItems, FindingLinesAreSummedOverThePaymentsBefore) {
  // Enough payments to be read in several slices, with findings in a
  // pattern that no slice boundary lines up with.
  ERAReport::ReviewFindings findings;
  // The findings are filled in by hand, as only the counts matter here and no remittances are
  // needed.
  findings.payments.resize(300'001);
  for (std::size_t p = 0; p < findings.payments.size(); ++p) {
    if (p % 7 == 3) findings.payments[p].repeats = 0;
    // Payment 1 gets one extra line and payment 3 another. Payment 31 meets both patterns and gets
    // two, so a payment with more than one finding is covered as well.
    if (p % 5 == 1) findings.payments[p].unbalancedClaims = {0};
  }
  // The totals have to be set by hand too. With all of them at zero no payment is taken to add a
  // line, as the end of this test shows, and a single nonzero one is enough.
  findings.repeated = 1;
  // Two payments more than the findings hold: they add no line.
  const std::size_t payments = findings.payments.size() + 2;
  const FindingLines lines(findings, payments);
  std::size_t expected = 0;
  for (std::size_t p = 0; p <= payments; ++p) {
    // before(p) leaves out payment p itself, so the check comes before its lines are added:
    // before(1) is 0, before(2) and before(3) are 1, before(4) is 2.
    ASSERT_EQ(lines.before(p), expected) << p;
    // The four lines that each block has are taken off, leaving the lines its findings add. The
    // two payments past the end leave the sum as it is.
    if (p < findings.payments.size()) expected += reconciliationBlockLines(findings.payments[p]) - 4;
  }

  // Without a repeat or a claim that does not balance, no payment adds one.
  findings.repeated = 0;
  // The entries of the payments still hold findings, but with both totals at zero they are not
  // counted.
  findings.unbalancedClaims = 0;
  EXPECT_EQ(FindingLines(findings, payments).before(payments), 0u);
  EXPECT_EQ(FindingLines().before(0), 0u);
}

TEST(ClaimPaymentLine, NamesTheBlockAndItsStatus) {
  Claim claim;
  struct Case {
    const char* trace;
    std::int64_t variance;
    bool masked;
    std::string expected;
  };
  for (const Case& c : {Case{"TRC1", 0, false, "Payment 3 \u00B7 TRC1 \u00B7 Balanced"},
                        Case{"TRC1", -5000, true, "Payment 3 \u00B7 Variance $-50.00"},
                        Case{"", 1, false, "Payment 3 \u00B7 Variance $0.01"}}) {
    ClaimPayment payment;
    // Positions count from 0 and titles from 1, so position 2 is shown as "Payment 3".
    payment.position = 2;
    payment.trace = keep(c.trace);
    payment.variance = c.variance;
    // The payment is the third item, after the separator and the heading. A hidden or an empty
    // trace is dropped along with its dot.
    EXPECT_EQ(texts(claimDetailItems(claim, c.masked, payment))[2], c.expected) << c.trace << c.masked;
  }
}

TEST(ClaimPaymentLine, SelectedRowNamesItsOwnPaymentAndItsFindings) {
  const Remittances transactions = reviewWithFindings();
  const ERAReport::ReviewFindings findings = ERAReport::checkReview(transactions);
  // Each of the four payments has one claim, so here the row number is also the payment's
  // position.
  const ClaimRowIndex rows(transactions);
  EXPECT_EQ(selectedClaimDetails(transactions, rows, findings, 0, false).at(2).text,
            "Payment 1 \u00B7 TRC1 \u00B7 Balanced");
  EXPECT_EQ(selectedClaimDetails(transactions, rows, findings, 1, false).at(2).text,
            "Payment 2 \u00B7 TRC1 \u00B7 Balanced \u00B7 Same payment as Payment 1");
  EXPECT_EQ(selectedClaimDetails(transactions, rows, findings, 1, true).at(2).text,
            "Payment 2 \u00B7 Balanced \u00B7 Same payment as Payment 1");
  EXPECT_EQ(selectedClaimDetails(transactions, rows, findings, 3, false).at(2).text,
            "Payment 4 \u00B7 TRC4 \u00B7 Variance $-1.00");
  // The position counts from 0, so the claim titled "Payment 4" gives 3.
  EXPECT_EQ(selectedClaimDetails(transactions, rows, findings, 3, false).paymentPosition(), 3u);
  // Row 4 is one past the last. It gives no lines and no payment instead of those of a
  // neighbouring row.
  EXPECT_EQ(selectedClaimDetails(transactions, rows, findings, 4, false).size(), 0u);
  EXPECT_EQ(selectedClaimDetails(transactions, rows, findings, 4, false).paymentPosition(), std::nullopt);
  EXPECT_EQ(selectedClaimDetails(transactions, ClaimRowIndex(transactions), findings, std::nullopt, false).size(), 0u);
}

// One claim with a bit of each kind of line. Inside these tests the fixture's name hides the class
// of the same name, which is therefore written with a leading ::.
class ClaimDetails : public ::testing::Test {
protected:
  ClaimDetails() {
    claim.control = "PCN1";
    claim.patient() = "JANE DOE";
    claim.memberID() = "M1";
    claim.policyID() = "P9";
    claim.subscriber() = "JOHN DOE";  // never shown here
    claim.billed = 20000;
    // 200.00 billed, less 12.34 twice, plus the 5.00 of the office visit's negative adjustment, is
    // 180.32. Changing one of these amounts makes the claim itself a finding and adds a line.
    claim.paid = 18032;  // with the adjustments below, the claim balances
    // The same adjustment twice, and the same remark twice below: both are to be shown as often as
    // they were sent.
    claim.adjustments = {adjustment("CO", "45", 1234), adjustment("CO", "45", 1234)};
    claim.remarks() = {"M15", "M15"};
    Service office;
    office.procedure = "99213";
    office.modifiers() = {"25", "59"};
    office.billed = 15000;
    // 150.00 billed less 90.00 paid is 60.00. The adjustment of -5.00 moves that further away, so
    // 65.00 stays unexplained.
    office.paid = 9000;
    // Of these two dates only the one with qualifier 472 is shown.
    office.dates() = {{"472", "2024-01-05"}, {"150", "2024-01-01"}};
    office.adjustments = {adjustment("PR", "1", -500)};
    office.remarks() = {"N130"};
    Service lab;
    lab.procedure = "80053";
    lab.billed = 5000;
    lab.paid = 5000;
    // This line has no date with qualifier 472, so no date is shown for it.
    lab.dates() = {{"150", "2024-01-01"}, {"151", "2024-01-02"}};
    claim.services = {office, lab};
  }
  Claim claim;
};

TEST_F(ClaimDetails, EveryLineInOrderWithIdentifiersShown) {
  // The office visit's 65.00 is explained by no adjustment.
  EXPECT_EQ(texts(claimDetailItems(claim, false)),
            (std::vector<std::string>{"---", "Claim details", "Payment 1 \u00B7 Balanced",
                                      "JANE DOE \u00B7 M1 \u00B7 P9", "Billed $200.00", "CO 45 \u00B7 $12.34",
                                      "CO 45 \u00B7 $12.34", "M15", "M15", "---", "99213 \u00B7 25 \u00B7 59",
                                      "Billed $150.00 \u00B7 Paid $90.00", "Not explained by adjustments $65.00",
                                      "2024-01-05", "PR 1 \u00B7 $-5.00", "N130", "---", "80053",
                                      "Billed $50.00 \u00B7 Paid $50.00"}));
}

TEST_F(ClaimDetails, HidingIdentifiersDropsIdentityAndServiceDateOnly) {
  // Compared with the list above, only the identity line and the service date are gone. Amounts,
  // reasons and remarks stay, and so does the claim's payment line.
  EXPECT_EQ(texts(claimDetailItems(claim, true)),
            (std::vector<std::string>{"---", "Claim details", "Payment 1 \u00B7 Balanced", "Billed $200.00",
                                      "CO 45 \u00B7 $12.34", "CO 45 \u00B7 $12.34", "M15", "M15", "---",
                                      "99213 \u00B7 25 \u00B7 59", "Billed $150.00 \u00B7 Paid $90.00",
                                      "Not explained by adjustments $65.00", "PR 1 \u00B7 $-5.00", "N130", "---",
                                      "80053", "Billed $50.00 \u00B7 Paid $50.00"}));
}

TEST_F(ClaimDetails, AClaimThatDoesNotBalanceSaysByHowMuch) {
  // 0.32 less than the amount that balances, which is the difference the extra line must name.
  claim.paid = 18000;
  for (const bool masked : {false, true}) {
    const std::vector<DetailItem> items = claimDetailItems(claim, masked);
    // Hiding drops the identity line in front of it, so the billed line moves up from item 4 to
    // item 3.
    const std::size_t billed = masked ? 3 : 4;
    EXPECT_EQ(items[billed].text, "Billed $200.00");
    EXPECT_EQ(items[billed + 1].text, "Not explained by adjustments $0.32");
    EXPECT_EQ(items[billed + 1].tint, Tint::orange);
    EXPECT_EQ(items[billed + 1].symbol, Symbol::exclamationmarkCircle);
  }
}

TEST_F(ClaimDetails, Styles) {
  const std::vector<DetailItem> items = claimDetailItems(claim, false);
  EXPECT_EQ(items[1].style, TextStyle::headline);
  // Item 10 is the title of the first service, right after its separator, and item 12 is that
  // service's unexplained amount.
  EXPECT_EQ(items[10].style, TextStyle::subheadline);
  EXPECT_TRUE(items[10].semibold);
  EXPECT_EQ(items[4].style, TextStyle::body);
  EXPECT_FALSE(items[4].semibold);
  EXPECT_EQ(items[12].tint, Tint::orange);
  EXPECT_EQ(items[12].symbol, Symbol::exclamationmarkCircle);
}

TEST_F(ClaimDetails, ShapesMatchTheItems) {
  // A view sizes the lines it has not made yet from their shapes alone.
  for (bool masked : {false, true}) {
    // The leading :: reaches the class under test, as the plain name means the fixture here.
    const ::ClaimDetails section(claim, masked);
    const std::vector<DetailItem> items = claimDetailItems(claim, masked);
    // An assertion, because the loop uses one index for both.
    ASSERT_EQ(section.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      const DetailItem shape = section.shape(i);
      EXPECT_EQ(shape.kind, items[i].kind) << i;
      EXPECT_EQ(shape.style, items[i].style) << i;
      EXPECT_EQ(shape.semibold, items[i].semibold) << i;
    }
  }
  // A section made without a claim has no lines at all, not even the separator.
  EXPECT_EQ(::ClaimDetails().size(), 0u);
}

TEST(ClaimIdentityLine, DropsEmptyPartsOnly) {
  struct Case {
    std::string patient, memberID, policyID, expected;
  };
  // A single space is not an empty part: it is kept and followed by the dot, which gives two
  // spaces before it. With all three parts empty the line stays, as an empty text.
  for (const Case& c : {Case{"", "M1", "P9", "M1 \u00B7 P9"}, Case{"ANN", "", "", "ANN"},
                        Case{"", "", "", ""}, Case{" ", "", "P9", "  \u00B7 P9"}}) {
    Claim claim;
    claim.patient() = keep(c.patient);
    claim.memberID() = keep(c.memberID);
    claim.policyID() = keep(c.policyID);
    // The bare claim: separator, heading, payment, identity, billed and nothing else.
    EXPECT_EQ(texts(claimDetailItems(claim, false)),
              (std::vector<std::string>{"---", "Claim details", "Payment 1 \u00B7 Balanced", c.expected,
                                        "Billed $0.00"}))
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
  ASSERT_EQ(lines.size(), 11u);
  // A service without a procedure keeps its title line, so the lines after it do not shift.
  EXPECT_EQ(lines[6], "");
  // Unlike in the identity line, the empty first part is not dropped here: the dot before the
  // modifier stays.
  EXPECT_EQ(lines[9], " \u00B7 25");
}

class Rows : public ::testing::Test {
protected:
  Rows() {
    // Two payments with 2 and 3 claims, and one without claims between them.
    for (std::size_t counts : {2u, 0u, 3u}) {
      Remittance remittance;
      for (std::size_t i = 0; i < counts; ++i) {
        Claim claim;
        // The remittance is appended only after its claims are made, so the size is its own
        // position. "C2.1" is the second claim of the third remittance.
        claim.control = keep("C" + std::to_string(transactions.size()) + "." + std::to_string(i));
        remittance.claims.push_back(claim);
      }
      transactions.push_back(remittance);
    }
  }
  Remittances transactions;
};

// The rows the claims table is built from, and the lookup the details use.
TEST_F(Rows, NumberedAcrossRemittances) {
  const ClaimRowIndex rows(transactions);
  ASSERT_EQ(rows.size(), 5u);
  // Five rows for 2, 0 and 3 claims. Position 1 does not occur, and row 2 is the first claim of
  // remittance 2.
  const std::vector<ClaimPosition> positions{{0, 0}, {0, 1}, {2, 0}, {2, 1}, {2, 2}};
  const std::vector<std::string> controls{"C0.0", "C0.1", "C2.0", "C2.1", "C2.2"};
  for (std::size_t id = 0; id < rows.size(); ++id) {
    EXPECT_EQ(rows.at(id), positions[id]) << id;
    // The details look a row up by its number and may get nothing, while the table asks for a row
    // it knows to exist. Both ways must give the same claim.
    const std::optional<ClaimPosition> at = rows.find(static_cast<std::int64_t>(id));
    ASSERT_EQ(at, positions[id]) << id;
    // Reading the claim through the position found shows that it points at the right data and does
    // not merely match the expected numbers.
    EXPECT_EQ(transactions[at->remittance].claims[at->claim].control, controls[id]);
  }
}

TEST_F(Rows, RemittancesWithoutClaimsAddNoRows) {
  // Without claims first, between and last.
  transactions.insert(transactions.begin(), Remittance{});
  transactions.push_back(Remittance{});
  const ClaimRowIndex rows(transactions);
  // The remittance put in front moves the others by one, so the claims are now in 1 and 3. The row
  // numbers themselves stay 0 to 4.
  const std::vector<ClaimPosition> positions{{1, 0}, {1, 1}, {3, 0}, {3, 1}, {3, 2}};
  ASSERT_EQ(rows.size(), positions.size());
  for (std::size_t id = 0; id < rows.size(); ++id) EXPECT_EQ(rows.at(id), positions[id]) << id;
  EXPECT_EQ(ClaimRowIndex(Remittances{}).size(), 0u);
  // Three remittances without claims have no rows, the same as no remittances.
  EXPECT_EQ(ClaimRowIndex(Remittances(3)).size(), 0u);
}

TEST_F(Rows, BatchesAppendedNumberAsOne) {
  // The cut lies after the remittance without claims, so the first part ends on one that adds no
  // row.
  const Remittances first(transactions.begin(), transactions.begin() + 2);
  const Remittances later(transactions.begin() + 2, transactions.end());
  ClaimRowIndex rows(first);
  // Starts that do not follow the rows so far change nothing.
  EXPECT_FALSE(rows.append(ClaimRowIndex::startsOf(later, 0)));
  // An empty batch is refused as well, which leaves the index as it was.
  EXPECT_FALSE(rows.append({}));
  EXPECT_EQ(rows, ClaimRowIndex(first));
  // The starts of a later batch are counted from the rows there are so far, here 2. Counted from
  // 0, as above, they would overlap them.
  EXPECT_TRUE(rows.append(ClaimRowIndex::startsOf(later, rows.size())));
  EXPECT_EQ(rows, ClaimRowIndex(transactions));
  // Remittances without claims count here even though they add no row, as positions in later
  // batches depend on them.
  EXPECT_EQ(rows.remittances(), transactions.size());
}

TEST_F(Rows, AnIdOfNoRowSelectsNothing) {
  const ClaimRowIndex rows(transactions);
  EXPECT_EQ(rows.find(std::nullopt), std::nullopt);
  // The rows run from 0 to 4, so 5 is the first number past the end and -1 the first before it.
  EXPECT_EQ(rows.find(5), std::nullopt);
  EXPECT_EQ(rows.find(-1), std::nullopt);
  const ERAReport::ReviewFindings findings = ERAReport::checkReview(transactions);
  EXPECT_EQ(selectedClaimDetails(transactions, ClaimRowIndex(transactions), findings, 5, false).size(), 0u);
  EXPECT_EQ(selectedClaimDetails({}, {}, {}, 0, false).size(), 0u);
  // The last row does give details, so the empty results above are not simply what the function
  // returns for everything.
  EXPECT_NE(selectedClaimDetails(transactions, ClaimRowIndex(transactions), findings, 4, false).size(), 0u);
}

TEST(ClaimCells, TextsPerColumn) {
  Claim claim;
  claim.control = "PCN7";
  // The patient is empty on purpose: hiding shows "Hidden" all the same, and so does not tell
  // whether there was a name.
  claim.patient() = "";
  claim.status = "22";
  claim.paid = -4000;
  struct Case {
    std::optional<std::int64_t> share;
    bool masked;
    std::vector<std::string> cells;
  };
  // A share that was not given is a dash, while a share of zero is "0.00". Row 7 is called "Claim
  // 8" when hidden, since rows count from 0 and the shown numbers from 1.
  for (const Case& c : {Case{std::nullopt, false, {"PCN7", "", "22", "-40.00", "\u2014"}},
                        Case{0, false, {"PCN7", "", "22", "-40.00", "0.00"}},
                        Case{1250, true, {"Claim 8", "Hidden", "22", "-40.00", "12.50"}}}) {
    claim.patientResponsibility() = c.share;
    std::vector<std::string> cells;
    // The columns are walked by number, so the enumeration must start at 0 and have no gaps up to
    // claimColumnCount.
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
  // 10,000 characters but 20,000 bytes. A limit counted in bytes would cut this text in half.
  const std::string e10k = repeated("\u00E9", 10'000);  // two bytes each
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  // Text of exactly 10,000 characters is left whole. With one more, the first 10,000 are kept and
  // the ellipsis is added to them, so the result is 10,001 characters long.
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
  // A reference, so that what is set on the claim also ends up in the remittance used for the
  // reconciliation and the report below.
  Claim& claim = remittance.claims[0];
  claim.control = keep(std::string(20'000, 'C'));
  claim.patient() = keep(name);
  claim.memberID() = "M1";
  claim.status = keep(std::string(10'001, '1'));
  // Nothing is paid, so the adjustment of 1.00 explains all of it. Otherwise a line for the
  // unexplained amount would shift the indexes below.
  claim.billed = 100;  // explained by the adjustment
  claim.adjustments = {adjustment("CO", std::string(20'000, '9'), 100)};
  claim.remarks() = {keep(std::string(15'000, 'R'))};
  Service service;
  // Exactly at the limit by itself. The cut is caused by the modifier, which shows that the joined
  // line is measured and not its parts.
  service.procedure = keep(std::string(10'000, 'P'));
  service.modifiers() = {"25"};
  claim.services = {service};

  EXPECT_EQ(claimCell(claim, 0, ClaimColumn::claim, false), std::string(10'000, 'C') + "\u2026");
  EXPECT_EQ(claimCell(claim, 0, ClaimColumn::patient, false), std::string(10'000, 'N') + "\u2026");
  EXPECT_EQ(claimCell(claim, 0, ClaimColumn::status, false), std::string(10'000, '1') + "\u2026");

  ClaimPayment paidBy;
  paidBy.trace = remittance.trace;
  const std::vector<std::string> lines = texts(claimDetailItems(claim, false, paidBy));
  // Seven lines for the claim, with its adjustment and remark, and three for the service.
  ASSERT_EQ(lines.size(), 10u);
  // The title "Payment 1 · " takes 12 characters; the status lies beyond the cut.
  EXPECT_EQ(lines[2], "Payment 1 \u00B7 " + std::string(9'988, 'T') + "\u2026");
  EXPECT_EQ(lines[3], std::string(10'000, 'N') + "\u2026");  // the member ID lies beyond the cut
  // "CO " takes three of the 10,000 characters, which leaves 9,997 for the reason.
  EXPECT_EQ(lines[5], "CO " + std::string(9'997, '9') + "\u2026");
  EXPECT_EQ(lines[6], std::string(10'000, 'R') + "\u2026");
  EXPECT_EQ(lines[8], std::string(10'000, 'P') + "\u2026");  // the modifier lies beyond it
  EXPECT_EQ(reconciliationItems({remittance}, ERAReport::checkReview({remittance}), false)[2].text,
            "Payment 1 \u00B7 " + std::string(9'988, 'T') + "\u2026");

  // The shortening belongs to the screen. The report is made from the stored texts, and each must
  // be found in it at full length.
  const std::string report = ERAReport::csv({remittance}, false);
  EXPECT_NE(report.find(name), std::string::npos);
  EXPECT_NE(report.find(claim.control), std::string::npos);
  EXPECT_NE(report.find(remittance.trace), std::string::npos);
}

TEST(NextFinding, StepsThroughTheFindingsBothWaysAndWraps) {
  // Rows 0-1: a balanced payment, its claim 1 does not balance; rows 2-3: a
  // payment with a variance; a payment without claims; row 4: balanced.
  Remittances transactions{balanced(payment("A", 200, {100, 100})), payment("B", 1, {0, 0}),
                                       payment("C", 0), payment("D", 0, {0})};
  // Billed 0.07 but paid 1.00, so this claim is a finding while its payment still balances.
  transactions[0].claims[1].billed = 7;
  const ERAReport::ReviewFindings findings = ERAReport::checkReview(transactions);
  struct Case {
    std::optional<std::int64_t> selected;
    bool forward;
    std::optional<std::int64_t> expected;
  };
  // The stops are rows 1, 2 and 3. Forward from 3 wraps to 1, and back from 1 wraps to 3. Row 99
  // does not exist and is treated like no selection.
  for (const Case& c : {Case{std::nullopt, true, 1}, Case{1, true, 2}, Case{2, true, 3}, Case{3, true, 1},
                        Case{4, true, 1}, Case{std::nullopt, false, 3}, Case{3, false, 2}, Case{2, false, 1},
                        Case{1, false, 3}, Case{0, false, 3}, Case{99, true, 1}}) {
    EXPECT_EQ(nextFinding(ClaimRowIndex(transactions), findings, c.selected, c.forward), c.expected)
        << (c.selected ? *c.selected : -1) << (c.forward ? " forward" : " back");
  }
  // A single finding is found from itself, round the whole table.
  const Remittances one{payment("A", 0, {0, 0, 0})};
  Remittances single = one;
  // Only the middle claim of three is changed, so the search has to pass over balanced rows on
  // both sides.
  single[0].claims[1].billed = 1;
  const ERAReport::ReviewFindings alone = ERAReport::checkReview(single);
  // The selected row is looked at last, after the whole round, so a single finding returns itself
  // instead of nothing.
  EXPECT_EQ(nextFinding(ClaimRowIndex(single), alone, 1, true), 1);
  EXPECT_EQ(nextFinding(ClaimRowIndex(single), alone, 1, false), 1);
  // Nothing to find: nothing changes.
  EXPECT_EQ(nextFinding(ClaimRowIndex(one), ERAReport::checkReview(one), 0, true), std::nullopt);
  // An empty index must end the search at once, with no row to begin the round from.
  EXPECT_EQ(nextFinding(ClaimRowIndex(), {}, std::nullopt, false), std::nullopt);
}

TEST(NextFinding, StopsOnDeniedClaimsBesideTheOnesThatDoNotBalance) {
  // Rows 0-3 of a balanced payment: 1 denied, 2 does not balance, 3 denied;
  // row 4 of another, denied and balanced; row 5 a reversal, which is no stop.
  Remittances transactions{balanced(payment("A", 0, {0, 0, 0, 0})), balanced(payment("B", 0, {0, 0}))};
  // "4" marks a claim as denied and "22" as a reversal, and the search stops for the first alone.
  transactions[0].claims[1].status = "4";
  transactions[0].claims[2].billed = 7;
  transactions[0].claims[3].status = "4";
  transactions[1].claims[0].status = "4";
  transactions[1].claims[1].status = "22";
  const ERAReport::ReviewFindings findings = ERAReport::checkReview(transactions);
  // If the payment itself were flagged, all of its rows would be stops, row 0 included. This makes
  // sure the stops below come from the claims.
  ASSERT_FALSE(findings.payments[0].flagged());
  const ClaimRowIndex rows(transactions);
  // The result is read without a check because this review has findings, and a search among
  // findings wraps round instead of ending.
  std::vector<std::int64_t> forward{*nextFinding(rows, findings, std::nullopt, true)};
  while (forward.size() < 5) forward.push_back(*nextFinding(rows, findings, forward.back(), true));
  // Four stops and then the first again. Rows 0 and 5 are passed over: one is balanced and the
  // other is a reversal.
  EXPECT_EQ(forward, (std::vector<std::int64_t>{1, 2, 3, 4, 1}));
  std::vector<std::int64_t> back{*nextFinding(rows, findings, std::nullopt, false)};
  while (back.size() < 5) back.push_back(*nextFinding(rows, findings, back.back(), false));
  EXPECT_EQ(back, (std::vector<std::int64_t>{4, 3, 2, 1, 4}));
  // A block says its denials, a plain line after the other findings, counted ahead.
  const std::vector<DetailItem> block = reconciliationBlockItems(transactions[0], 0, false, findings.payments[0]);
  // Four fixed lines, one for the claim that does not balance and one for the denials make 6. The
  // count must match the items, because it is used for blocks that have not been built yet.
  ASSERT_EQ(block.size(), reconciliationBlockLines(findings.payments[0]));
  EXPECT_EQ(block.back().text, "2 claim(s) denied");
  // A denial is the payer's decision and not an error in the sums, so its line is not orange.
  EXPECT_EQ(block.back().tint, Tint::none);
  EXPECT_TRUE(block.back().joinsPrevious);
  // A review whose only findings are denials still counts their lines.
  const Remittances deniedOnly{transactions[1]};
  const ERAReport::ReviewFindings onlyDenials = ERAReport::checkReview(deniedOnly);
  // Denials alone do not count as a finding of the review, yet their line still has to be counted,
  // or the blocks after it would be placed one line too high.
  ASSERT_FALSE(onlyDenials.any());
  EXPECT_EQ(FindingLines(onlyDenials, 1).before(1), 1u);
}

TEST(ClaimCells, DeniedClaimsAndReversalsAreMarkedByTheirStatus) {
  struct Case {
    const char* status;
    StatusMark mark;
    std::string_view text;
  };
  // The status is compared as text, not as a number, so "04" is not a denial.
  for (const Case& c : {Case{"4", StatusMark::denied, "Denied"}, Case{"22", StatusMark::reversal, "Reversal"},
                        Case{"1", StatusMark::none, ""}, Case{"", StatusMark::none, ""},
                        Case{"04", StatusMark::none, ""}}) {
    Claim claim;
    claim.status = c.status;
    EXPECT_EQ(statusMark(claim), c.mark) << c.status;
    EXPECT_EQ(statusMarkText(c.mark), c.text) << c.status;
  }
}

// One count fills both the third and the fourth field, as these tests do not tell the two apart.
ERAReport::ReasonTotal reasonRow(std::string group, std::string reason, std::size_t claims, std::int64_t cents) {
  return {std::move(group), std::move(reason), claims, claims, cents};
}

TEST(AdjustmentSection, TheLargestRowsOfEachListThenShowAll) {
  ERAReport::AdjustmentsByReason table;
  // Twelve rows, two more than the section shows, each one cent smaller than the row before so
  // that the expected order is clear.
  for (int i = 0; i < 12; ++i) table.reasons.push_back(reasonRow("CO", std::to_string(45 + i), 230, 1234567 - i));
  table.providers = {{"WO", 1, -7500}, {"L6:ABC", 3, 100}};
  const std::vector<DetailItem> items = adjustmentSectionItems(table);
  // The heading, ten of the twelve reasons, both provider rows and the link.
  ASSERT_EQ(items.size(), 1u + 10u + 2u + 1u);
  EXPECT_EQ(items[0].text, "Adjustments by reason");
  EXPECT_EQ(items[0].style, TextStyle::subheadline);
  EXPECT_TRUE(items[0].semibold);
  // The panel's money as everywhere else in it: a dollar sign, no thousands separator.
  EXPECT_EQ(items[1].text, "CO 45 \u00B7 $12345.67 \u00B7 230 claim(s)");
  // The tenth row has i = 9, so its reason is 45 + 9 = 54 and its amount 1234567 - 9 cents, or
  // $12345.58. The two smallest are left to the link.
  EXPECT_EQ(items[10].text, "CO 54 \u00B7 $12345.58 \u00B7 230 claim(s)");
  EXPECT_EQ(items[11].text, "Provider WO \u00B7 $-75.00 \u00B7 1 payment(s)");
  EXPECT_EQ(items[12].text, "Provider L6:ABC \u00B7 $1.00 \u00B7 3 payment(s)");
  EXPECT_EQ(items[13].text, "Show all\u2026");
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Only the last item can be clicked. All items but the heading join the one above, so the
    // section reads as a single block.
    EXPECT_EQ(items[i].link, i == 13) << i;
    EXPECT_EQ(items[i].joinsPrevious, i > 0) << i;
  }

  // Too large to sum: said, and nothing to show all of; no adjustments: no section.
  EXPECT_EQ(texts(adjustmentSectionItems(std::nullopt)),
            (std::vector<std::string>{"Adjustments by reason", "The adjustments are too large to sum."}));
  // An empty table is not the same as a missing one: without adjustments the section disappears,
  // while a sum that is too large is reported.
  EXPECT_TRUE(adjustmentSectionItems(ERAReport::AdjustmentsByReason{}).empty());
  // Only provider rows, and an empty reason as stored.
  ERAReport::AdjustmentsByReason providers;
  providers.providers = {{"", 2, 500}};
  // The empty code leaves two spaces between "Provider" and the dot. The row is kept, and so is
  // the link, although there are no reasons.
  EXPECT_EQ(texts(adjustmentSectionItems(providers)),
            (std::vector<std::string>{"Adjustments by reason", "Provider  \u00B7 $5.00 \u00B7 2 payment(s)",
                                      "Show all\u2026"}));

  // The section follows the summary line in the panel's head.
  const std::vector<DetailItem> head = reconciliationHeadItems(ERAReport::ReviewFindings{}, table);
  // The two items in front are the heading and the summary line.
  ASSERT_EQ(head.size(), 2u + items.size());
  EXPECT_EQ(std::vector<DetailItem>(head.begin() + 2, head.end()), items);
}

TEST(AdjustmentSection, NextClaimWithAReasonAtClaimLevelOrOnAnyLineRoundTheReview) {
  // Rows 0-2 in one payment, 3-4 in the next after an empty one: CO 45 on
  // claim 1 itself and on a line of claim 3; CO 97 on claim 4; PR 45 on 0.
  Remittances transactions{payment("A", 0, {0, 0, 0}), payment("B", 0), payment("C", 0, {0, 0})};
  transactions[0].claims[0].adjustments = {adjustment("PR", "45", 100)};
  // The reason looked for is second in the list, behind another one, so that a search reading only
  // the first adjustment would miss it.
  transactions[0].claims[1].adjustments = {adjustment("CO", "97", 5), adjustment("CO", "45", 100)};
  Service service;
  service.adjustments = {adjustment("CO", "45", 100)};
  // The first service has no adjustments and the second has the reason, so all lines of a claim
  // have to be searched.
  transactions[2].claims[0].services = {Service{}, service};
  transactions[2].claims[1].adjustments = {adjustment("CO", "97", 1)};
  const ClaimRowIndex rows(transactions);
  struct Case {
    const char* group;
    const char* reason;
    std::optional<std::int64_t> selected;
    std::optional<std::int64_t> expected;
  };
  // The search starts after the selected row and wraps: CO 45 goes from 1 to 3 and from 3 back to
  // 1. PR 45 occurs once and returns its own row. Group and reason must both match in full, so "4"
  // does not find "45".
  for (const Case& c : {Case{"CO", "45", std::nullopt, 1}, Case{"CO", "45", 1, 3}, Case{"CO", "45", 3, 1},
                        Case{"CO", "45", 2, 3}, Case{"CO", "97", 4, 1}, Case{"CO", "97", 1, 4},
                        Case{"PR", "45", 0, 0}, Case{"PR", "45", 99, 0}, Case{"OA", "45", 0, std::nullopt},
                        Case{"CO", "4", 0, std::nullopt}}) {
    EXPECT_EQ(nextClaimWithReason(rows, transactions, c.group, c.reason, c.selected), c.expected)
        << c.group << " " << c.reason << " from " << (c.selected ? *c.selected : -1);
  }
  // With no rows there is nothing to go round, and the result is empty.
  EXPECT_EQ(nextClaimWithReason(ClaimRowIndex(), {}, "CO", "45", std::nullopt), std::nullopt);
}

TEST(WindowItemsTable, ShownItemsPerCondition) {
  struct Case {
    bool hasTransactions, reading, hasStatus;
    WindowItems expected;  // hint, spinner, placeholder, status line
  };
  // The hint shows when nothing is loaded and nothing is being read, while the placeholder stays
  // until there are transactions. The spinner follows the reading and the status line the status,
  // whatever else is shown.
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
