#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/ERAReport.h"
#include "tests/report/Builders.h"

namespace {

using namespace builders;

const std::string header =
    "\xEF\xBB\xBF"
    "Record,Transaction,Claim,Detail,Status,Patient,Member ID,Subscriber,Policy or Subscriber "
    "ID,Date,Billed USD,Paid USD,Patient USD,Adjustment USD,Variance USD,Reason,Description\r\n";

TEST(CsvDocument, WorkedExampleFullReport) {
  const std::string expected =
      header +
      "\"Payment\",\"12345\",\"\",\"EXAMPLE HEALTH PLAN\",\"\",\"\",\"\",\"\",\"\",\"2024-03-01\","
      "\"\",\"100.00\",\"20.00\",\"0.00\",\"0.00\",\"\",\"\"\r\n"
      "\"Claim\",\"12345\",\"PCN1\",\"CLM9\",\"1\",\"JANE Q SAMPLE\",\"M123\",\"\",\"G77\","
      "\"2024-02-01 / 2024-02-03\",\"150.00\",\"100.00\",\"20.00\",\"\",\"\",\"\",\"\"\r\n"
      "\"CARC\",\"12345\",\"PCN1\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"30.00\",\"\","
      "\"CO 45\",\"\"\r\n"
      "\"Service\",\"12345\",\"PCN1\",\"99213:25\",\"\",\"\",\"\",\"\",\"\",\"2024-02-01\","
      "\"150.00\",\"100.00\",\"\",\"\",\"\",\"\",\"\"\r\n"
      "\"CARC\",\"12345\",\"PCN1\",\"99213:25\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\","
      "\"20.00\",\"\",\"PR 2\",\"\"\r\n"
      "\"RARC\",\"12345\",\"PCN1\",\"99213:25\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\","
      "\"\",\"N130\",\"\"\r\n";
  EXPECT_EQ(ERAReport::csv({workedExample()}, false), expected);
}

TEST(CsvDocument, WorkedExampleRedactedReport) {
  const std::string expected =
      header +
      "\"Payment\",\"Payment 1\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"100.00\",\"20.00\","
      "\"0.00\",\"0.00\",\"\",\"\"\r\n"
      "\"Claim\",\"Payment 1\",\"Claim 1\",\"\",\"1\",\"\",\"\",\"\",\"\",\"\",\"150.00\","
      "\"100.00\",\"20.00\",\"\",\"\",\"\",\"\"\r\n"
      "\"CARC\",\"Payment 1\",\"Claim 1\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\","
      "\"30.00\",\"\",\"CO 45\",\"\"\r\n"
      "\"Service\",\"Payment 1\",\"Claim 1\",\"99213:25\",\"\",\"\",\"\",\"\",\"\",\"\",\"150.00\","
      "\"100.00\",\"\",\"\",\"\",\"\",\"\"\r\n"
      "\"CARC\",\"Payment 1\",\"Claim 1\",\"99213:25\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\","
      "\"20.00\",\"\",\"PR 2\",\"\"\r\n"
      "\"RARC\",\"Payment 1\",\"Claim 1\",\"99213:25\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\","
      "\"\",\"\",\"N130\",\"\"\r\n";
  EXPECT_EQ(ERAReport::csv({workedExample()}, true), expected);
}

TEST(CsvDocument, NoRemittancesGiveOnlyTheHeader) {
  EXPECT_EQ(ERAReport::csv({}, false), header);
  EXPECT_EQ(ERAReport::csv({}, true), header);
}

/// Texts that need quoting, doubling or the guard, in every text column.
std::vector<Remittance> awkwardTexts() {
  Remittance r = payment("=TRACE", -12345);
  r.payer = "PAYER, \"THE\"\r\nSECOND LINE";
  r.paymentDate = "2024-03-01";
  Claim c = claim("+PCN", 100, 50, 0);
  c.patient() = "\t=cmd";
  c.memberID() = " -1";
  c.subscriber() = "\xEF\xBC\x9D" "FULLWIDTH";
  c.policyID() = "@P";
  c.subscriberID() = "\"S\"";
  c.adjustments = {adjustment("CO", "45", -1)};
  c.remarks() = {"-N130"};
  Service s = service("-99213", {"25"}, 100, 50);
  c.services = {s};
  r.claims = {c};
  r.providerAdjustments = {providerAdjustment("=WO", "\"1\"", 7)};
  return {r};
}

TEST(CsvDocument, IsTheHeaderFollowedByTheLineOfEveryRow) {
  for (const bool masked : {false, true}) {
    const std::vector<Remittance> input = awkwardTexts();
    std::string expected = header;
    for (const ERAReport::Row& row : ERAReport::rows(input, masked)) {
      expected += ERAReport::csvLine(row);
    }
    EXPECT_EQ(ERAReport::csv(input, masked), expected) << "masked " << masked;
  }
}

TEST(CsvDocument, InPiecesGivesTheSameBytesAndStopsAtAFailedWrite) {
  std::vector<Remittance> input = awkwardTexts();
  input.push_back(workedExample());
  input.push_back(workedExample());
  for (const bool masked : {false, true}) {
    const std::string whole = ERAReport::csv(input, masked);
    for (const std::size_t pieceSize : {std::size_t{1}, std::size_t{100}, std::size_t{1} << 20}) {
      std::string joined;
      std::size_t pieces = 0;
      const bool written = ERAReport::csv(input, masked, [&](std::string_view piece) {
        joined.append(piece);
        ++pieces;
        return true;
      }, pieceSize);
      EXPECT_TRUE(written);
      EXPECT_EQ(joined, whole) << "piece size " << pieceSize;
      EXPECT_EQ(pieces > 1, pieceSize < whole.size()) << "piece size " << pieceSize;
    }
    std::size_t calls = 0;
    EXPECT_FALSE(ERAReport::csv(input, masked, [&](std::string_view) { return ++calls < 2; }, 100));
    EXPECT_EQ(calls, 2u);
  }
}

TEST(CsvLine, QuotesEveryFieldAndEndsWithAnEmptyDescription) {
  ERAReport::Row row;
  row.kind = "Claim";
  row.detail = "-5";
  row.billed = 0;
  row.variance = -1234;
  row.reason = "a \"b\"";
  EXPECT_EQ(ERAReport::csvLine(row),
            "\"Claim\",\"\",\"\",\"'-5\",\"\",\"\",\"\",\"\",\"\",\"\",\"0.00\",\"\",\"\",\"\","
            "\"-12.34\",\"a \"\"b\"\"\",\"\"\r\n");
}

struct FieldCase {
  const char* name;
  std::string text;
  bool isAmount;
  std::string expected;
};

const FieldCase fieldCases[] = {
    {"Plain", "ABC", false, "\"ABC\""},
    {"Empty", "", false, "\"\""},
    {"EmptyAmount", "", true, "\"\""},
    {"EqualsSign", "=SUM(A1)", false, "\"'=SUM(A1)\""},
    {"PlusAfterSpaces", "  +1", false, "\"'  +1\""},
    {"MinusInTextColumn", "-12.34", false, "\"'-12.34\""},
    {"MinusInAmountColumn", "-12.34", true, "\"-12.34\""},
    {"FormulaInAmountColumn", "=1", true, "\"=1\""},
    {"CommercialAt", "@SUM", false, "\"'@SUM\""},
    {"FullWidthEquals", "\xEF\xBC\x9D" "1", false, "\"'\xEF\xBC\x9D" "1\""},
    {"FullWidthPlus", "\xEF\xBC\x8B" "1", false, "\"'\xEF\xBC\x8B" "1\""},
    {"FullWidthMinus", "\xEF\xBC\x8D" "1", false, "\"'\xEF\xBC\x8D" "1\""},
    {"FullWidthAt", "\xEF\xBC\xA0" "x", false, "\"'\xEF\xBC\xA0" "x\""},
    {"FullWidthDigitOne", "\xEF\xBC\x91", false, "\"\xEF\xBC\x91\""},
    {"FullWidthRightBrace", "\xEF\xBD\x9D", false, "\"\xEF\xBD\x9D\""},
    {"NoBreakSpaceThenEquals", "\xC2\xA0=1", false, "\"'\xC2\xA0=1\""},
    {"EmSpaceThenMinus", "\xE2\x80\x83-1", false, "\"'\xE2\x80\x83-1\""},
    {"NextLineThenPlus", "\xC2\x85+1", false, "\"'\xC2\x85+1\""},
    {"VerticalTabThenEquals", "\v=1", false, "\"'\v=1\""},
    {"LineSeparatorThenAt", "\xE2\x80\xA8@x", false, "\"'\xE2\x80\xA8@x\""},
    {"IdeographicSpaceThenFullWidthPlus", "\xE3\x80\x80\xEF\xBC\x8B", false,
     "\"'\xE3\x80\x80\xEF\xBC\x8B\""},
    {"InformationSeparatorIsNotWhiteSpace", "\x1C=1", false, "\"\x1C=1\""},
    {"LeadingTab", "\tx", false, "\"'\tx\""},
    {"LeadingCarriageReturn", "\rx", false, "\"'\rx\""},
    {"LeadingLineFeed", "\nx", false, "\"'\nx\""},
    {"OnlyATab", "\t", false, "\"'\t\""},
    {"OnlyASpace", " ", false, "\" \""},
    {"OnlyAFormFeed", "\f", false, "\"\f\""},
    {"SpaceThenLetter", " a", false, "\" a\""},
    {"LetterThenEquals", "a=1", false, "\"a=1\""},
    {"DigitThenPlus", "1+1", false, "\"1+1\""},
    {"DoubleQuoteDoubled", "5\"wide", false, "\"5\"\"wide\""},
    {"QuoteAtStartIsNoFormula", "\"=x\"", false, "\"\"\"=x\"\"\""},
    {"GuardedTextWithQuotes", "=\"x\"", false, "\"'=\"\"x\"\"\""},
    {"CommaAndLineBreakStayInside", "a,b\r\nc", false, "\"a,b\r\nc\""},
};

class CsvField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(CsvField, GuardsQuotesAndEncloses) {
  const FieldCase& c = GetParam();
  EXPECT_EQ(ERAReport::csvField(c.text, c.isAmount), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CsvField, ::testing::ValuesIn(fieldCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace

namespace {

// Large enough that the document is formatted in parts on several threads:
// one payment of many claims (cut between claims) and many small payments.
std::vector<Remittance> largeReview() {
  std::vector<Remittance> review;
  Remittance big = workedExample();
  const Claim model = big.claims[0];
  for (int k = 0; k < 30'000; ++k) {
    Claim c = model;
    c.control = keep("PCN" + std::to_string(k));
    big.claims.push_back(c);
  }
  big.providerAdjustments.push_back(providerAdjustment("WO", "REF", 12));
  review.push_back(big);
  for (int k = 0; k < 20'000; ++k) review.push_back(payment("T" + std::to_string(k), k, {k}, {1}));
  review.push_back(payment("EMPTY", 0));
  return review;
}

TEST(CsvDocument, LargeDocumentMatchesItsRowsLineByLine) {
  const std::vector<Remittance> review = largeReview();
  for (const bool masked : {false, true}) {
    std::string expected = "\xEF\xBB\xBF";
    expected += "Record,Transaction,Claim,Detail,Status,Patient,Member ID,Subscriber,"
                "Policy or Subscriber ID,Date,Billed USD,Paid USD,Patient USD,"
                "Adjustment USD,Variance USD,Reason,Description\r\n";
    ERAReport::rows(review, masked, [&](const ERAReport::Row& row) { expected += ERAReport::csvLine(row); });
    EXPECT_TRUE(ERAReport::csv(review, masked) == expected) << "masked " << masked;

    std::size_t calls = 0;
    std::string written;
    EXPECT_FALSE(ERAReport::csv(review, masked, [&](std::string_view piece) {
      written.append(piece);
      return ++calls < 3;
    }, 4096));
    EXPECT_EQ(calls, 3u);
    EXPECT_TRUE(expected.starts_with(written));
  }
}

}  // namespace
