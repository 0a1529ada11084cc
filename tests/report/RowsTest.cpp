/*
 * Checks how ERAReport::rows flattens remittances into report rows, in full and masked form. Small
 * fixture functions build the input, a table pairs each with the rows expected of it, and one
 * parameterised test turns the actual rows into text and compares the two lists. Most fixtures
 * appear in the table twice, masked and unmasked, so the two outputs can be read against each
 * other. Separate tests cover the joined policy text, the overload that hands rows to a callback,
 * and the code filter whose effect shows in the masked rows.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "report/ERAReport.h"
#include "tests/report/Builders.h"

namespace {

using namespace builders;
using ERAReport::Row;

/// The row's kind, then every non-empty text and present amount by name;
/// brackets keep leading and trailing spaces visible.
std::string describe(const Row& row) {
  std::string text = row.kind;
  auto textField = [&text](const char* name, const std::string& value) {
    // An empty text prints nothing, so a name absent from an expected line asserts that the field
    // is empty. A masked "ma130" remark, for example, leaves a RARC row that ends after its claim
    // label.
    if (!value.empty()) text += std::string(" ") + name + "=[" + value + "]";
  };
  // Presence decides here, not value: an amount of 0 prints as [0.00] and only an absent one is
  // left out. That keeps a patient share of zero distinct from one that was never given.
  auto amountField = [&text](const char* name, const std::optional<std::int64_t>& value) {
    if (value) text += std::string(" ") + name + "=[" + ERAReport::money(*value) + "]";
  };
  // The order of these calls fixes the order of names in every expected line. Moving one, or
  // adding a field that the cases fill, means editing the table below as well.
  textField("transaction", row.transaction);
  textField("claim", row.claim);
  textField("detail", row.detail);
  textField("status", row.status);
  textField("patient", row.patient);
  textField("member", row.member);
  textField("subscriber", row.subscriber);
  textField("policy", row.policy);
  textField("date", row.date);
  amountField("billed", row.billed);
  amountField("paid", row.paid);
  amountField("patientShare", row.patientShare);
  amountField("adjustment", row.adjustment);
  amountField("variance", row.variance);
  textField("reason", row.reason);
  return text;
}

// Keeps the rows in the order they are returned, one string each, so a missing, extra or misplaced
// row fails the comparison just as a wrong field does.
std::vector<std::string> describeRows(const Remittances& remittances, bool masked) {
  std::vector<std::string> lines;
  for (const Row& row : ERAReport::rows(remittances, masked)) lines.push_back(describe(row));
  return lines;
}

// The input is a function rather than a ready value, so a fixture is built only when its test runs
// and can serve both a masked and an unmasked case.
struct RowsCase {
  const char* name;
  std::function<Remittances()> input;
  bool masked;
  std::vector<std::string> expected;
};

// Only the first payment has a trace. Unmasked, it is labelled by that trace and the second falls
// back to its place, "Payment 2"; masked, both go by place. Amounts are in cents, so 100 prints as
// 1.00.
Remittances twoTraces() {
  Remittance first = payment("1234567890", 100);
  Remittance second = payment("", 200);
  return {first, second};
}

// The claim without a control number is second in its remittance, so it becomes "Claim 2" even
// though the claim before it shows its own label, A1. Masked, B1 becomes "Claim 1" under "Payment
// 2", because the count starts again with each remittance.
Remittances claimLabels() {
  Remittance first = payment("T1", 0);
  first.claims = {claim("A1", 100, 0, std::nullopt), claim("", 100, 0, std::nullopt)};
  Remittance second = payment("T2", 0);
  second.claims = {claim("B1", 100, 0, std::nullopt)};
  return {first, second};
}

// Fills the identifying fields of one claim so that the masked case can show them all gone, while
// the status code and the amounts stay.
Remittances claimWithEverything() {
  Remittance r = payment("T1", 8000);
  Claim c = claim("PCN7", 10000, 8000, std::nullopt);  // CLP05 was empty
  c.status = "22";
  c.payerControl() = "PAYER9";
  c.patient() = "JANE SAMPLE";
  c.memberID() = "M1";
  c.subscriber() = "JOHN SAMPLE";
  c.subscriberID() = "S1";
  c.policyID() = "P1";
  // Stored latest first, so the expected "2024-01-02 / 2024-01-05" holds only if the dates are
  // sorted.
  c.dates() = {{"232", "2024-01-05"}, {"233", "2024-01-02"}};
  // The only claim here with a patient share. The Payment row's 15.00 is therefore this 1500
  // alone, the absent share of the first claim adding nothing, while that claim's own row shows no
  // share at all.
  Claim other = claim("PCN8", 500, 0, 1500);
  r.claims = {c, other};
  return {r};
}

// Mixes values that have the shape of a code with near misses: lower case, a hyphen, six
// characters. Unmasked, all pass as they are; masked, each part is judged by itself and a failing
// part is blanked without dropping its row.
Remittances codes() {
  Remittance r = payment("T1", 0);
  Claim c = claim("C1", 0, 0, std::nullopt);
  c.status = "STAT22";
  // The differing amounts tell the three rows apart once codes are blanked. Masked, "co" with "45"
  // leaves "[ 45]" and "CO" with "A-1" leaves "[CO ]": the separating space stays whichever side
  // is emptied.
  c.adjustments = {adjustment("CO", "45", 100), adjustment("co", "45", 200),
                   adjustment("CO", "A-1", 300)};
  c.remarks() = {"N130", "ma130"};
  // "A12345" has six characters, so masking empties it but keeps its modifiers, giving ":25:59".
  // The service with no procedure code prints ":25" in both forms.
  c.services = {service("99213", {"25", "59"}, 100, 50), service("A12345", {"25", "59"}, 100, 50),
                service("", {"25"}, 0, 0)};
  r.claims = {c};
  // The Payment row's adjustment is the sum of these, 5000 - 250 = 4750 or 47.50; the claim's own
  // adjustments of 1.00, 2.00 and 3.00 are not part of it.
  r.providerAdjustments = {providerAdjustment("WO", "123:AB", 5000),
                           providerAdjustment("wo", "", -250)};
  return {r};
}

// Exercises the whole nesting: a claim's adjustments and remarks come before its services, and
// each service is followed by its own. The variance is the payment less the claims' paid amounts
// plus the provider adjustments: 1000 - (1500 - 700) - 500 = -300, shown as -3.00.
Remittances nested() {
  Remittance r = payment("T1", 1000);
  r.payer = "EXAMPLE PAYER";
  r.paymentDate = "2024-03-01";
  // Stored first: provider rows still follow every claim row.
  r.providerAdjustments = {providerAdjustment("L6", "", -500)};
  Claim c = claim("C1", 2000, 1500, 300);
  c.adjustments = {adjustment("CO", "45", 200)};
  c.remarks() = {"M15"};
  Service s1 = service("97110", {"GP"}, 1200, 1000);
  s1.dates() = {{"472", "2024-02-09"}, {"150", "2024-02-08"}};
  s1.adjustments = {adjustment("PR", "1", 200)};
  s1.remarks() = {"N130"};
  Service s2 = service("97140", {}, 800, 500);
  // CO 45 also stands on the claim itself. Both rows are expected, since equal codes at different
  // levels are listed separately and not merged.
  s2.adjustments = {adjustment("CO", "45", 100), adjustment("PR", "2", 100)};
  c.services = {s1, s2};
  Claim reversal = claim("C2", 700, -700, std::nullopt);
  r.claims = {c, reversal};
  return {r};
}

// Two dates are equal and differ only in qualifier. Both must appear, so the dates may be sorted
// but not reduced to distinct values.
Remittances equalDates() {
  Remittance r = payment("T1", 0);
  Claim c = claim("C1", 0, 0, std::nullopt);
  c.dates() = {{"232", "2024-01-05"}, {"050", "2024-01-05"}, {"233", "2023-12-31"}};
  r.claims = {c};
  return {r};
}

// Adjacent string literals join into one, so an expected row may span two source lines. A comma
// forgotten between rows would silently merge them into a single string.
const RowsCase rowsCases[] = {
    {"EmptyListGivesNoRows", [] { return Remittances{}; }, false, {}},
    {"RemittanceAloneGivesOnePaymentRow",
     [] { return Remittances{payment("T1", 12345)}; },
     false,
     {"Payment transaction=[T1] paid=[123.45] patientShare=[0.00] adjustment=[0.00] "
      "variance=[123.45]"}},
    {"FullLabelsUseTraceOrPosition", twoTraces, false,
     {"Payment transaction=[1234567890] paid=[1.00] patientShare=[0.00] adjustment=[0.00] "
      "variance=[1.00]",
      "Payment transaction=[Payment 2] paid=[2.00] patientShare=[0.00] adjustment=[0.00] "
      "variance=[2.00]"}},
    {"RedactedLabelsUsePosition", twoTraces, true,
     {"Payment transaction=[Payment 1] paid=[1.00] patientShare=[0.00] adjustment=[0.00] "
      "variance=[1.00]",
      "Payment transaction=[Payment 2] paid=[2.00] patientShare=[0.00] adjustment=[0.00] "
      "variance=[2.00]"}},
    {"FullClaimLabelsUseControlOrPosition", claimLabels, false,
     {"Payment transaction=[T1] paid=[0.00] patientShare=[0.00] adjustment=[0.00] "
      "variance=[0.00]",
      "Claim transaction=[T1] claim=[A1] status=[1] billed=[1.00] paid=[0.00]",
      "Claim transaction=[T1] claim=[Claim 2] status=[1] billed=[1.00] paid=[0.00]",
      "Payment transaction=[T2] paid=[0.00] patientShare=[0.00] adjustment=[0.00] "
      "variance=[0.00]",
      "Claim transaction=[T2] claim=[B1] status=[1] billed=[1.00] paid=[0.00]"}},
    {"RedactedClaimLabelsRestartInEveryRemittance", claimLabels, true,
     {"Payment transaction=[Payment 1] paid=[0.00] patientShare=[0.00] adjustment=[0.00] "
      "variance=[0.00]",
      "Claim transaction=[Payment 1] claim=[Claim 1] status=[1] billed=[1.00] paid=[0.00]",
      "Claim transaction=[Payment 1] claim=[Claim 2] status=[1] billed=[1.00] paid=[0.00]",
      "Payment transaction=[Payment 2] paid=[0.00] patientShare=[0.00] adjustment=[0.00] "
      "variance=[0.00]",
      "Claim transaction=[Payment 2] claim=[Claim 1] status=[1] billed=[1.00] paid=[0.00]"}},
    {"FullClaimRowKeepsIdentifiersAndSortsDates", claimWithEverything, false,
     {"Payment transaction=[T1] paid=[80.00] patientShare=[15.00] adjustment=[0.00] "
      "variance=[0.00]",
      "Claim transaction=[T1] claim=[PCN7] detail=[PAYER9] status=[22] patient=[JANE SAMPLE] "
      "member=[M1] subscriber=[JOHN SAMPLE] policy=[P1 / S1] date=[2024-01-02 / 2024-01-05] "
      "billed=[100.00] paid=[80.00]",
      "Claim transaction=[T1] claim=[PCN8] status=[1] billed=[5.00] paid=[0.00] "
      "patientShare=[15.00]"}},
    {"RedactedClaimRowKeepsOnlyCodesAndAmounts", claimWithEverything, true,
     {"Payment transaction=[Payment 1] paid=[80.00] patientShare=[15.00] adjustment=[0.00] "
      "variance=[0.00]",
      "Claim transaction=[Payment 1] claim=[Claim 1] status=[22] billed=[100.00] paid=[80.00]",
      "Claim transaction=[Payment 1] claim=[Claim 2] status=[1] billed=[5.00] paid=[0.00] "
      "patientShare=[15.00]"}},
    {"EqualDatesUnderDifferentQualifiersAreAllKept", equalDates, false,
     {"Payment transaction=[T1] paid=[0.00] patientShare=[0.00] adjustment=[0.00] "
      "variance=[0.00]",
      "Claim transaction=[T1] claim=[C1] status=[1] date=[2023-12-31 / 2024-01-05 / 2024-01-05] "
      "billed=[0.00] paid=[0.00]"}},
    {"FullCodesPassUnchanged", codes, false,
     {"Payment transaction=[T1] paid=[0.00] patientShare=[0.00] adjustment=[47.50] "
      "variance=[47.50]",
      "Claim transaction=[T1] claim=[C1] status=[STAT22] billed=[0.00] paid=[0.00]",
      "CARC transaction=[T1] claim=[C1] adjustment=[1.00] reason=[CO 45]",
      "CARC transaction=[T1] claim=[C1] adjustment=[2.00] reason=[co 45]",
      "CARC transaction=[T1] claim=[C1] adjustment=[3.00] reason=[CO A-1]",
      "RARC transaction=[T1] claim=[C1] reason=[N130]",
      "RARC transaction=[T1] claim=[C1] reason=[ma130]",
      "Service transaction=[T1] claim=[C1] detail=[99213:25:59] billed=[1.00] paid=[0.50]",
      "Service transaction=[T1] claim=[C1] detail=[A12345:25:59] billed=[1.00] paid=[0.50]",
      "Service transaction=[T1] claim=[C1] detail=[:25] billed=[0.00] paid=[0.00]",
      "Provider adjustment transaction=[T1] detail=[123:AB] date=[2024-12-31] adjustment=[50.00] "
      "reason=[WO]",
      "Provider adjustment transaction=[T1] date=[2024-12-31] adjustment=[-2.50] reason=[wo]"}},
    {"RedactedCodesPassOnlyWhenShapedLikeCodes", codes, true,
     {"Payment transaction=[Payment 1] paid=[0.00] patientShare=[0.00] adjustment=[47.50] "
      "variance=[47.50]",
      "Claim transaction=[Payment 1] claim=[Claim 1] billed=[0.00] paid=[0.00]",
      "CARC transaction=[Payment 1] claim=[Claim 1] adjustment=[1.00] reason=[CO 45]",
      "CARC transaction=[Payment 1] claim=[Claim 1] adjustment=[2.00] reason=[ 45]",
      "CARC transaction=[Payment 1] claim=[Claim 1] adjustment=[3.00] reason=[CO ]",
      "RARC transaction=[Payment 1] claim=[Claim 1] reason=[N130]",
      "RARC transaction=[Payment 1] claim=[Claim 1]",
      "Service transaction=[Payment 1] claim=[Claim 1] detail=[99213:25:59] billed=[1.00] "
      "paid=[0.50]",
      "Service transaction=[Payment 1] claim=[Claim 1] detail=[:25:59] billed=[1.00] paid=[0.50]",
      "Service transaction=[Payment 1] claim=[Claim 1] detail=[:25] billed=[0.00] paid=[0.00]",
      "Provider adjustment transaction=[Payment 1] adjustment=[50.00] reason=[WO]",
      "Provider adjustment transaction=[Payment 1] adjustment=[-2.50]"}},
    {"FullOrderNestsServicesAndPutsProviderRowsLast", nested, false,
     {"Payment transaction=[T1] detail=[EXAMPLE PAYER] date=[2024-03-01] paid=[10.00] "
      "patientShare=[3.00] adjustment=[-5.00] variance=[-3.00]",
      "Claim transaction=[T1] claim=[C1] status=[1] billed=[20.00] paid=[15.00] "
      "patientShare=[3.00]",
      "CARC transaction=[T1] claim=[C1] adjustment=[2.00] reason=[CO 45]",
      "RARC transaction=[T1] claim=[C1] reason=[M15]",
      "Service transaction=[T1] claim=[C1] detail=[97110:GP] date=[2024-02-08 / 2024-02-09] "
      "billed=[12.00] paid=[10.00]",
      "CARC transaction=[T1] claim=[C1] detail=[97110:GP] adjustment=[2.00] reason=[PR 1]",
      "RARC transaction=[T1] claim=[C1] detail=[97110:GP] reason=[N130]",
      "Service transaction=[T1] claim=[C1] detail=[97140] billed=[8.00] paid=[5.00]",
      "CARC transaction=[T1] claim=[C1] detail=[97140] adjustment=[1.00] reason=[CO 45]",
      "CARC transaction=[T1] claim=[C1] detail=[97140] adjustment=[1.00] reason=[PR 2]",
      "Claim transaction=[T1] claim=[C2] status=[1] billed=[7.00] paid=[-7.00]",
      "Provider adjustment transaction=[T1] date=[2024-12-31] adjustment=[-5.00] reason=[L6]"}},
    {"RedactedOrderKeepsEveryRowAndAmount", nested, true,
     {"Payment transaction=[Payment 1] paid=[10.00] patientShare=[3.00] adjustment=[-5.00] "
      "variance=[-3.00]",
      "Claim transaction=[Payment 1] claim=[Claim 1] status=[1] billed=[20.00] paid=[15.00] "
      "patientShare=[3.00]",
      "CARC transaction=[Payment 1] claim=[Claim 1] adjustment=[2.00] reason=[CO 45]",
      "RARC transaction=[Payment 1] claim=[Claim 1] reason=[M15]",
      "Service transaction=[Payment 1] claim=[Claim 1] detail=[97110:GP] billed=[12.00] "
      "paid=[10.00]",
      "CARC transaction=[Payment 1] claim=[Claim 1] detail=[97110:GP] adjustment=[2.00] "
      "reason=[PR 1]",
      "RARC transaction=[Payment 1] claim=[Claim 1] detail=[97110:GP] reason=[N130]",
      "Service transaction=[Payment 1] claim=[Claim 1] detail=[97140] billed=[8.00] paid=[5.00]",
      "CARC transaction=[Payment 1] claim=[Claim 1] detail=[97140] adjustment=[1.00] "
      "reason=[CO 45]",
      "CARC transaction=[Payment 1] claim=[Claim 1] detail=[97140] adjustment=[1.00] "
      "reason=[PR 2]",
      "Claim transaction=[Payment 1] claim=[Claim 2] status=[1] billed=[7.00] paid=[-7.00]",
      "Provider adjustment transaction=[Payment 1] adjustment=[-5.00] reason=[L6]"}},
};

// Needs no state of its own; it only carries the case to the test body.
class ReportRows : public ::testing::TestWithParam<RowsCase> {};

TEST_P(ReportRows, WalksInReportOrder) {
  const RowsCase& c = GetParam();
  EXPECT_EQ(describeRows(c.input(), c.masked), c.expected);
}

// The case name becomes the end of the test's name, so it must be unique in the table and use only
// letters, digits or underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Cases, ReportRows, ::testing::ValuesIn(rowsCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// The separator belongs between two identifiers only: with either one empty the other stands
// alone, and with both empty the text is empty, with no stray " / ".
TEST(ReportRows, PolicyTextLeavesOutEmptyIdentifiers) {
  struct Case {
    const char* policyID;
    const char* subscriberID;
    const char* policy;
  };
  for (const Case& c : {Case{"P1", "S1", "P1 / S1"}, Case{"", "S1", "S1"}, Case{"P1", "", "P1"},
                        Case{"", "", ""}}) {
    Remittance r = payment("T1", 0);
    Claim claimWithIDs = claim("C1", 0, 0, std::nullopt);
    claimWithIDs.policyID() = c.policyID;
    claimWithIDs.subscriberID() = c.subscriberID;
    r.claims = {claimWithIDs};
    const std::vector<Row> rows = ERAReport::rows({r}, false);
    // Index 0 is the Payment row and 1 the claim's. The assertion stops the test before rows[1]
    // could reach past the end.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].policy, c.policy) << c.policyID << " " << c.subscriberID;
  }
}

// Compares whole Row values instead of their printed text, in both forms, so the callback overload
// must give the same rows in the same order as the returned list.
TEST(ReportRows, VisitorSeesTheSameRowsAsTheList) {
  for (const bool masked : {false, true}) {
    const Remittances input = nested();
    std::vector<Row> visited;
    ERAReport::rows(input, masked, [&visited](const Row& row) { visited.push_back(row); });
    EXPECT_EQ(visited, ERAReport::rows(input, masked));
  }
}

TEST(CodeOrEmpty, PassesOneToFiveUpperCaseLettersOrDigits) {
  // Covers both ends of the allowed length, one and five characters, and the ends of both
  // character ranges: A and Z, 0 and 9.
  for (const char* code : {"A", "9", "CO", "45", "N130", "MA130", "ZZZZZ", "00000"}) {
    EXPECT_EQ(ERAReport::codeOrEmpty(code), code);
  }
  // Each text breaks the rule in one way or another: nothing at all, lower case, punctuation, a
  // sixth character, a space or a letter outside ASCII. " CO" and "CO " show that spaces are not
  // trimmed, and "Co" that a single wrong character empties the whole result.
  for (const char* text : {"", "co", "A-1", "123456", "ABCDEF", " CO", "CO ", "N 13", "É", "Co"}) {
    EXPECT_EQ(ERAReport::codeOrEmpty(text), "") << text;
  }
}

}  // namespace
