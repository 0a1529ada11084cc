#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "report/ERAReport.h"
#include "tests/report/Builders.h"

namespace {

using namespace builders;

// Begins with the UTF-8 byte order mark and ends with CRLF. Its seventeen names fix the column
// order that referenceLine follows and the count that firstLineFields results are checked against.
const std::string header =
    "\xEF\xBB\xBF"
    "Record,Transaction,Claim,Detail,Status,Patient,Member ID,Subscriber,Policy or Subscriber "
    "ID,Date,Billed USD,Paid USD,Patient USD,Adjustment USD,Variance USD,Reason,Description\r\n";

/// Whether `text` starts with `prefix`.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

/// The length of the white space character at the front of `text`, or 0:
/// tab, LF, VT, FF, CR, U+0085 and the Unicode space, line and paragraph
/// separators.
std::size_t leadingSpace(std::string_view text) {
  // Reading text[0] of an empty view is undefined, and the caller's loop does reach an empty rest
  // when a text is all white space.
  if (text.empty()) return 0;
  if (std::string_view("\t\n\v\f\r ").find(text[0]) != std::string_view::npos) return 1;
  // The cast matters where char is signed: a byte such as 0xC2 would be negative there, pass as
  // below 0x80 and end the search before the multi-byte spaces. Other ASCII bytes, 0x1C among
  // them, stop here as no white space.
  if (static_cast<unsigned char>(text[0]) < 0x80) return 0;
  for (std::string_view space : {"\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9",
                                 "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"}) {
    // The length is in bytes, not characters: 2 for C2 85, 3 for E3 80 80. The caller removes that
    // many bytes, so it never stops inside a character.
    if (startsWith(text, space)) return space.size();
  }
  // U+2000 to U+200A
  if (text.size() >= 3 && startsWith(text, "\xE2\x80") && static_cast<unsigned char>(text[2]) <= 0x8A) return 3;
  // E2 80 8B, one past the range above, ends here and so hides any sign behind it from the guard.
  return 0;
}

/// Appends the field as the document must hold it, written again from the
/// rule: a text that a spreadsheet could run (a formula sign after any white
/// space, or a leading tab or line break) gets an apostrophe in front; quotes
/// are doubled; the whole is enclosed in quotes. Amounts are never guarded.
void appendReferenceField(std::string& out, std::string_view text, bool isAmount) {
  // The opening quote comes first, so an apostrophe added below lands inside the field, directly
  // before the text.
  out += '"';
  if (!isAmount && !text.empty()) {
    // Only this copy is shortened. The white space it skips is still written, as in "  +1", which
    // becomes '  +1 within the quotes.
    std::string_view rest = text;
    while (const std::size_t n = leadingSpace(rest)) rest.remove_prefix(n);
    // A text of white space alone leaves nothing to look at; the zero byte then matches no sign,
    // so a single space stays unguarded.
    const char first = rest.empty() ? '\0' : rest[0];
    // The first three tests look at the text itself, whatever follows, so a lone tab is guarded
    // while a lone form feed is not. The others look at the first character after the white space.
    bool guarded = text[0] == '\t' || text[0] == '\r' || text[0] == '\n' || first == '=' || first == '+' ||
                   first == '-' || first == '@';
    // Full-width signs take three bytes, so one char cannot tell them apart: EF BC 9D is guarded,
    // but the digit EF BC 91 shares its first two bytes and is not. The "guarded ||" keeps a guard
    // already set by a leading tab or line break.
    if (first == '\xEF') {
      for (std::string_view lead : {"\xEF\xBC\x9D", "\xEF\xBC\x8B", "\xEF\xBC\x8D", "\xEF\xBC\xA0"}) {
        guarded = guarded || startsWith(rest, lead);
      }
    }
    if (guarded) out += '\'';
  }
  // Walks the original text byte by byte, which is sound in UTF-8 because a quote byte never
  // occurs inside a longer character. For ="x" the result is "'=""x""" with the guard and both
  // enclosing quotes.
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// Gives one field on its own, so that CsvField can hold the reference to the same expected text as
// the document.
std::string referenceField(std::string_view text, bool isAmount) {
  std::string out;
  appendReferenceField(out, text, isAmount);
  return out;
}

std::string referenceLine(const ERAReport::Row& row) {
  std::string line;
  // Pointers spare a copy of each string, which a braced list of values would make. The order is
  // that of the first ten header columns.
  for (const std::string* text : {&row.kind, &row.transaction, &row.claim, &row.detail, &row.status, &row.patient,
                                  &row.member, &row.subscriber, &row.policy, &row.date}) {
    appendReferenceField(line, *text, false);
    line += ',';
  }
  // An amount that is absent becomes an empty field, not 0.00, so the two stay distinct in the
  // comparison. These are the only fields passed as amounts, hence a leading minus here gets no
  // apostrophe.
  for (const auto& amount : {row.billed, row.paid, row.patientShare, row.adjustment, row.variance}) {
    appendReferenceField(line, amount ? ERAReport::money(*amount) : "", true);
    line += ',';
  }
  appendReferenceField(line, row.reason, false);
  // Description, the last column, is written empty for every row, so a document line with a
  // description would not match.
  return line + ",\"\"\r\n";
}

/// The encoded fields of the first data line of a document, quotes included.
std::vector<std::string> firstLineFields(std::string_view document) {
  std::vector<std::string> fields;
  // Skips the header by length without comparing it; a document that holds nothing more gives no
  // fields, which the callers' size check catches before they index.
  std::size_t p = header.size();
  while (p < document.size() && document[p] == '"') {
    std::size_t end = p + 1;
    // A quote closes the field only if the next character is not another quote. In "5""wide" the
    // scan meets the pair, steps over both and stops at the last quote.
    while (end < document.size() && !(document[end] == '"' && (end + 1 == document.size() || document[end + 1] != '"'))) {
      end += document[end] == '"' ? std::size_t{2} : std::size_t{1};
    }
    fields.emplace_back(document.substr(p, end + 1 - p));
    p = end + 1;
    // Tested only after a closing quote, so a CRLF within a field does not end the line.
    if (document.substr(p, 2) == "\r\n") break;
    ++p;  // the comma
  }
  return fields;
}

// Amounts are cents in the model: 10000 prints as 100.00. Detail changes its meaning with the row:
// the payer on the Payment line, the payer's control on the Claim line, the procedure with its
// modifiers on the Service line and the lines under it.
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

// Masking replaces the trace and claim control by positions and empties payer, patient, member,
// policy, dates and the payer's control. Status, procedure, codes and amounts stay, so the number
// and order of lines match the full report.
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

// Byte order mark and CRLF are still present when there is nothing to report, in both forms.
TEST(CsvDocument, NoRemittancesGiveOnlyTheHeader) {
  EXPECT_EQ(ERAReport::csv({}, false), header);
  EXPECT_EQ(ERAReport::csv({}, true), header);
}

/// Texts that need quoting, doubling or the guard, in every text column.
Remittances awkwardTexts() {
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
    const Remittances input = awkwardTexts();
    std::string expected = header;
    for (const ERAReport::Row& row : ERAReport::rows(input, masked)) {
      expected += referenceLine(row);
    }
    EXPECT_EQ(ERAReport::csv(input, masked), expected) << "masked " << masked;
  }
}

TEST(CsvDocument, InPiecesGivesTheSameBytesAndStopsAtAFailedWrite) {
  Remittances input = awkwardTexts();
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

// The name becomes part of the test's name, so it must be unique and hold only letters, digits or
// underscores. The expected text includes the enclosing quotes. isAmount reaches only
// referenceField, since the document test writes the text as a payer.
struct FieldCase {
  const char* name;
  std::string text;
  bool isAmount;
  std::string expected;
};

// Near misses stand beside the guarded texts, such as a sign after a letter or a quote before an
// equals sign. Where a digit follows a hex escape the literal is split, or the digit would join
// the escape.
const FieldCase fieldCases[] = {
    {"Plain", "ABC", false, "\"ABC\""},
    {"Empty", "", false, "\"\""},
    {"EqualsSign", "=SUM(A1)", false, "\"'=SUM(A1)\""},
    {"PlusAfterSpaces", "  +1", false, "\"'  +1\""},
    {"MinusInTextColumn", "-12.34", false, "\"'-12.34\""},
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

// Through the document: the payer, as written, is the Detail field of the
// Payment line. The reference the large documents are checked with agrees.
TEST_P(CsvField, GuardsQuotesAndEncloses) {
  const FieldCase& c = GetParam();
  Remittance r = payment("T", 0);
  r.payer = keep(c.text);
  const std::vector<std::string> fields = firstLineFields(ERAReport::csv({r}, false));
  // An assertion, not an expectation, as the next line would read past the end of a shorter list.
  ASSERT_EQ(fields.size(), 17u);
  EXPECT_EQ(fields[3], c.expected);
  EXPECT_EQ(referenceField(c.text, c.isAmount), c.expected);
}

TEST(CsvAmountField, IsMoneyTextNeverGuarded) {
  const std::vector<std::string> fields = firstLineFields(ERAReport::csv({payment("T", -1234)}, false));
  ASSERT_EQ(fields.size(), 17u);
  EXPECT_EQ(fields[10], "\"\"");        // no billed amount on a Payment line
  EXPECT_EQ(fields[11], "\"-12.34\"");  // a minus, and no apostrophe
}

INSTANTIATE_TEST_SUITE_P(Cases, CsvField, ::testing::ValuesIn(fieldCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace

namespace {

std::string expectedDocument(const Remittances& review, bool masked) {
  std::string expected = header;
  ERAReport::rows(review, masked, [&](const ERAReport::Row& row) { expected += referenceLine(row); });
  return expected;
}

// Large enough that the document is formatted in parts on several threads:
// one payment of many claims and many small payments.
Remittances largeReview() {
  Remittances review;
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

/// A service line whose texts and rows vary with `k`, so a part that starts
/// on it must rebuild its text to match.
Service variedService(int k) {
  // The remainders vary independently. For k = 6 the line is P6 with two modifiers, the date
  // 2024-02-07, two adjustments and no remark; k = 7 gives the procedure =7, which needs the
  // guard.
  Service s = service(k % 7 == 0 ? "=" + std::to_string(k) : "P" + std::to_string(k),
                      k % 3 == 0 ? std::vector<std::string>{"25", "x"} : std::vector<std::string>{}, k, k / 2);
  if (k % 2 == 0) s.dates() = {{"472", keep("2024-02-0" + std::to_string(1 + k % 9))}};
  for (int a = 0; a < k % 4; ++a) s.adjustments.push_back(adjustment(a % 2 ? "PR" : "CO", std::to_string(a + 1), a));
  for (int m = 0; m < k % 3; ++m) s.remarks().push_back(keep("N" + std::to_string(m)));
  return s;
}

// One claim, so every part but the first starts inside it; three rows a line
// and parts of a power of two rows, so parts start on each kind of row of a line.
Remittances oneClaimOfManyServiceLines() {
  Remittance r = workedExample();
  Claim& c = r.claims[0];
  c.control = "=PCN";
  for (int k = 0; k < 12'000; ++k) {
    Service s = variedService(k);
    s.adjustments = {adjustment("CO", std::to_string(k % 50), k)};
    s.remarks() = {keep("N" + std::to_string(k % 7))};
    c.services.push_back(s);
  }
  return {r, workedExample()};
}

Remittances oneClaimOfManyAdjustments() {
  Remittance r = workedExample();
  Claim& c = r.claims[0];
  c.control = {};  // labelled by its position in either form
  for (int k = 0; k < 30'000; ++k) c.adjustments.push_back(adjustment("CO", std::to_string(k % 300), k));
  for (int k = 0; k < 6'000; ++k) c.remarks().push_back(keep("M" + std::to_string(k % 100)));
  return {workedExample(), r};
}

Remittances manyProviderAdjustments() {
  Remittance r = workedExample();
  for (int k = 0; k < 30'000; ++k) {
    r.providerAdjustments.push_back(providerAdjustment(k % 5 ? "WO" : "=L6", "REF" + std::to_string(k), k - 15'000));
  }
  Remittance next = payment("", 7, {7}, {1, 2});
  return {r, next};
}

// More claims and provider adjustments than the payment row sums on one
// thread: its totals are those of a row summed alone.
Remittances onePaymentOfManyRecords() {
  Remittance r = payment("T1", 5);
  for (int k = 0; k < 90'000; ++k) {
    r.claims.push_back(claim("", k, k - 40'000, k % 3 == 0 ? std::nullopt : std::optional<std::int64_t>(k % 1000)));
  }
  for (int k = 0; k < 70'000; ++k) r.providerAdjustments.push_back(providerAdjustment("WO", "", k % 7 - 3));
  return {payment("T0", 1, {1}), r};
}

struct ReviewCase {
  const char* name;
  Remittances (*review)();
  friend std::ostream& operator<<(std::ostream& os, const ReviewCase& c) { return os << c.name; }
};

const ReviewCase largeCases[] = {
    {"ManyClaimsAndPayments", largeReview},
    {"OneClaimOfManyServiceLines", oneClaimOfManyServiceLines},
    {"OneClaimOfManyAdjustments", oneClaimOfManyAdjustments},
    {"ManyProviderAdjustments", manyProviderAdjustments},
    {"OnePaymentOfManyRecords", onePaymentOfManyRecords},
};

class LargeDocument : public ::testing::TestWithParam<ReviewCase> {};

TEST_P(LargeDocument, MatchesItsRowsLineByLine) {
  const Remittances review = GetParam().review();
  for (const bool masked : {false, true}) {
    const std::string expected = expectedDocument(review, masked);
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

INSTANTIATE_TEST_SUITE_P(Cases, LargeDocument, ::testing::ValuesIn(largeCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// Every kind of row in every place a part can start: the payment row, a
// claim, its CAS and remarks, a service line, its CAS and remarks, provider
// adjustments; claims without services or CAS, payments without claims.
Remittances everyKindOfRow() {
  Remittance first = awkwardTexts()[0];
  Claim& c = first.claims[0];
  c.dates() = {{"233", "2024-02-03"}, {"232", "2024-02-01"}};
  c.adjustments.push_back(adjustment("PR", "2", 5));
  c.remarks().push_back("MA01");
  for (int k = 1; k < 4; ++k) c.services.push_back(variedService(k));
  Claim bare = claim("", 1, 1, std::nullopt);
  bare.adjustments = {adjustment("OA", "23", 1)};
  Claim linesOnly = claim("PCN3", 2, 2, 0);
  linesOnly.services = {variedService(2), variedService(6)};
  first.claims.push_back(bare);
  first.claims.push_back(linesOnly);
  first.providerAdjustments.push_back(providerAdjustment("L6", "", -3));

  Remittance noClaims = payment("", 5, {}, {2, 3});
  Remittance paymentOnly = payment("T3", 0);
  return {first, noClaims, paymentOnly, workedExample()};
}

class CsvParts : public ::testing::TestWithParam<ReviewCase> {};

TEST_P(CsvParts, StartOnAnyRowAndGiveTheSameBytes) {
  const Remittances review = GetParam().review();
  for (const bool masked : {false, true}) {
    std::vector<std::string> lines;
    ERAReport::rows(review, masked, [&](const ERAReport::Row& row) { lines.push_back(referenceLine(row)); });
    // Pieces of one byte make each part's text a piece of its own, so the
    // pieces after the header show where each part starts.
    for (std::size_t rowsPerPart = 1; rowsPerPart <= lines.size() + 1; ++rowsPerPart) {
      std::vector<std::string> pieces;
      std::string joined;
      EXPECT_TRUE(ERAReport::csvInParts(review, masked, [&](std::string_view piece) {
        joined.append(piece);
        pieces.emplace_back(piece);
        return true;
      }, 1, ERAReport::RowParts::of(rowsPerPart)));
      ASSERT_EQ(joined, expectedDocument(review, masked)) << "masked " << masked << ", rows per part " << rowsPerPart;
      if (rowsPerPart >= lines.size()) continue;  // one part: written line by line
      ASSERT_EQ(pieces.size(), header.size() + (lines.size() + rowsPerPart - 1) / rowsPerPart);
      for (std::size_t part = 0; part * rowsPerPart < lines.size(); ++part) {
        std::string text;
        for (std::size_t k = part * rowsPerPart; k < std::min(lines.size(), (part + 1) * rowsPerPart); ++k) {
          text += lines[k];
        }
        ASSERT_EQ(pieces[header.size() + part], text) << "part " << part << ", rows per part " << rowsPerPart;
      }
    }
  }
}

/// Writes `review` in parts of several sizes, each cut on several threads
/// when the review is large: the document is the one row by row, and each
/// part ends at the line where its rows end.
void expectPartsEverySoManyRows(const Remittances& review) {
  std::vector<std::size_t> lineEnds;  // in the document, after the header
  std::string document = header;
  ERAReport::rows(review, false, [&](const ERAReport::Row& row) {
    document += referenceLine(row);
    lineEnds.push_back(document.size() - header.size());
  });
  for (const std::size_t rowsPerPart : {std::size_t{1}, std::size_t{7}, std::size_t{512}, std::size_t{4096}}) {
    std::vector<std::size_t> pieceSizes;
    std::string joined;
    EXPECT_TRUE(ERAReport::csvInParts(review, false, [&](std::string_view piece) {
      joined.append(piece);
      pieceSizes.push_back(piece.size());
      return true;
    }, 1, ERAReport::RowParts::of(rowsPerPart)));
    ASSERT_EQ(joined, document) << "rows per part " << rowsPerPart;
    ASSERT_EQ(pieceSizes.size(), header.size() + (lineEnds.size() + rowsPerPart - 1) / rowsPerPart);
    std::size_t end = 0;
    for (std::size_t part = 0; part < pieceSizes.size() - header.size(); ++part) {
      end += pieceSizes[header.size() + part];
      ASSERT_EQ(end, lineEnds[std::min(lineEnds.size(), (part + 1) * rowsPerPart) - 1])
          << "part " << part << ", rows per part " << rowsPerPart;
    }
  }
  // Parts so large that counting their rows would wrap, two parts, and no
  // cut at all: still the document.
  using ERAReport::RowParts;
  const std::size_t most = std::numeric_limits<std::size_t>::max();
  for (const RowParts parts : {RowParts::of(most), RowParts::of(most / 2 + 1), RowParts::of(lineEnds.size() - 1),
                               RowParts::none()}) {
    std::string joined;
    EXPECT_TRUE(ERAReport::csvInParts(review, false, [&](std::string_view piece) {
      joined.append(piece);
      return true;
    }, std::size_t{64} << 10, parts));
    ASSERT_EQ(joined, document) << "rows per part " << parts.rows();
  }
}

// More payments than one thread cuts alone, and a payment of many records:
// the parts are cut on several threads, and still start every so many rows.
TEST(CsvParts, OfALargeReportStartEverySoManyRows) {
  Remittances review = everyKindOfRow();
  for (int k = 0; k < 5'000; ++k) review.push_back(payment("T" + std::to_string(k), k, {k}, {k % 3 == 0 ? 1 : 0}));
  review.push_back(onePaymentOfManyRecords()[1]);
  review.push_back(everyKindOfRow()[0]);
  expectPartsEverySoManyRows(review);
}

// Few payments, one of them with claims of so many lines that their rows
// are counted on several threads: first, between others and last.
TEST(CsvParts, OfLongClaimsStartEverySoManyRows) {
  Remittance first = payment("T1", 5, {1, 2});
  Remittance middle = payment("T2", 7, {1, 2, 3});
  for (int k = 0; k < 70'000; ++k) first.claims[0].services.push_back(variedService(k));
  for (int k = 0; k < 40'000; ++k) middle.claims[1].services.push_back(variedService(k));
  for (int k = 0; k < 33'000; ++k) middle.claims[2].services.push_back(variedService(k));
  middle.providerAdjustments.push_back(providerAdjustment("WO", "R1", 3));
  expectPartsEverySoManyRows({first, everyKindOfRow()[0], middle});
}

Remittances someServiceLines() {
  Remittance r = workedExample();
  for (int k = 0; k < 12; ++k) r.claims[0].services.push_back(variedService(k));
  return {r};
}

Remittances someClaimAdjustments() {
  Remittance r = workedExample();
  r.claims[0].control = {};
  for (int k = 0; k < 10; ++k) r.claims[0].adjustments.push_back(adjustment("CO", std::to_string(k), k));
  for (int k = 0; k < 4; ++k) r.claims[0].remarks().push_back(keep("M" + std::to_string(k)));
  return {r, r};
}

Remittances someProviderAdjustments() {
  Remittance r = payment("T1", 10, {10});
  for (int k = 0; k < 9; ++k) r.providerAdjustments.push_back(providerAdjustment("WO", "R" + std::to_string(k), k));
  return {r, payment("", 1, {}, {1})};
}

// Kept small because the test tries every part size up to one more than the number of lines, in
// both forms, and so its work grows at least with the square of that number.
const ReviewCase partCases[] = {
    {"EveryKindOfRow", everyKindOfRow},
    {"ServiceLinesOfOneClaim", someServiceLines},
    {"AdjustmentsAndRemarksOfOneClaim", someClaimAdjustments},
    {"ProviderAdjustments", someProviderAdjustments},
};

INSTANTIATE_TEST_SUITE_P(Cases, CsvParts, ::testing::ValuesIn(partCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
