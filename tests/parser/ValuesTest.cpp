/*
 * Checks the readers that turn element text into amounts, quantities, decimals and dates. The
 * helpers amount() and quantity() flatten the result variant into one string, so a single
 * comparison covers both the value and the exact error message. decimal() builds Decimal values
 * for the tests of equality, normal form, printing and truncation. Dates are compared directly,
 * with an empty string standing for a rejected one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "parser/model/Decimal.h"
#include "parser/read/Values.h"

namespace {

using ERAParser::normalizeDate;
using ERAParser::parseAmount;
using ERAParser::parseQuantity;

// Cents, or the error's message.
std::string amount(std::string_view text) {
  // The 12 is the segment number that must reappear in the message, as in "Segment 12: Invalid
  // dollar amount."
  auto result = parseAmount(text, 12);
  if (auto* cents = std::get_if<std::int64_t>(&result)) return std::to_string(*cents);
  return std::get<ERAError>(result).message();
}

// The quantity in plain notation, "absent", or the error's message.
std::string quantity(std::string_view text) {
  auto result = parseQuantity(text, 7);
  // Two levels are unwrapped: the variant tells success from error, and the optional inside a
  // success tells a number from an empty element.
  if (auto* q = std::get_if<std::optional<Decimal>>(&result)) return *q ? (*q)->toString() : "absent";
  return std::get<ERAError>(result).message();
}

// Records a failure and carries on with zero when the text is no number, so a bad literal in a
// test does not dereference an empty optional.
Decimal decimal(std::string_view text) {
  auto d = Decimal::fromText(text);
  if (!d) ADD_FAILURE() << "not a number: " << text;
  return d.value_or(Decimal{});
}

// Results are whole cents. Leading zeros count towards the nine whole digits: "000000001" is read,
// while the ten digits of "0000000012.50" are refused below. Zeros after the second decimal are
// ignored, so ".500" is 50 cents but ".505" is an error.
TEST(Amount, AcceptsUpToNineWholeDigitsAndTwoSignificantDecimals) {
  EXPECT_EQ(amount("125.5"), "12550");
  EXPECT_EQ(amount("12."), "1200");
  EXPECT_EQ(amount(".5"), "50");
  EXPECT_EQ(amount(".05"), "5");
  EXPECT_EQ(amount(".500"), "50");
  EXPECT_EQ(amount("+7"), "700");
  EXPECT_EQ(amount("-12.34"), "-1234");
  EXPECT_EQ(amount("0012.00"), "1200");
  EXPECT_EQ(amount("0"), "0");
  EXPECT_EQ(amount("-0"), "0");
  EXPECT_EQ(amount("-0.00"), "0");
  EXPECT_EQ(amount("-.0"), "0");
  // The largest magnitude accepted; its cents no longer fit in 32 bits.
  EXPECT_EQ(amount("999999999.99"), "99999999999");
  EXPECT_EQ(amount("-999999999.99"), "-99999999999");
  EXPECT_EQ(amount("999999999.990000"), "99999999999");
  EXPECT_EQ(amount("000000001"), "100");
  EXPECT_EQ(amount("1.2000000000000000000000000"), "120");
  // Eight bytes and fewer are read a word at a time: every length and point place.
  EXPECT_EQ(amount("12345678"), "1234567800");
  EXPECT_EQ(amount("1234567."), "123456700");
  EXPECT_EQ(amount("123456.7"), "12345670");
  EXPECT_EQ(amount("99999.99"), "9999999");
  EXPECT_EQ(amount("1.5"), "150");
  EXPECT_EQ(amount("45"), "4500");
  EXPECT_EQ(amount("1.25"), "125");
  EXPECT_EQ(amount("0.01"), "1");
}

TEST(Amount, RejectsEverythingElseWithTheSegmentNumber) {
  // Several entries probe the digit test. "/" and ":" are the ASCII neighbours of "0" and "9", and
  // B9 is "9" with its high bit set. That byte stands in a literal of its own because the digits
  // after it would extend the escape. Other entries are exactly eight bytes long, with the bad
  // character inside or at the end.
  for (const char* text : {"", "12.345", ".505", ".5001", "1,000.00", "1e3", "1000000000", "0000000012.50", "1234567890123456789012", ".", "+",
                           "-", "+.", "-.", "..5", "1.2.3", "++1", "+-1", " 1", "1 ", "$1", "1-", "0x10", "1.0a", "١",
                           "12a45678", "1234567-", "1.234567", "12.4/", "1.:", "\xB9" "12"}) {
    EXPECT_EQ(amount(text), "Segment 12: Invalid dollar amount.") << '"' << text << '"';
  }
}

// Unlike an amount, an empty quantity is a success without a value, and neither whole digits nor
// decimals stop at the amount's limits.
TEST(Quantity, EmptyIsAbsentAndAnyDigitCountIsRead) {
  EXPECT_EQ(quantity(""), "absent");
  EXPECT_EQ(quantity("2"), "2");
  EXPECT_EQ(quantity("2.5"), "2.5");
  EXPECT_EQ(quantity("1."), "1");
  EXPECT_EQ(quantity(".5"), "0.5");
  EXPECT_EQ(quantity("-1"), "-1");
  EXPECT_EQ(quantity("+0.250"), "0.25");
  EXPECT_EQ(quantity("-0.0"), "0");
  EXPECT_EQ(quantity("000120"), "120");
  EXPECT_EQ(quantity("12345678901234567890.123456789"), "12345678901234567890.123456789");
}

TEST(Quantity, RejectsExponentsGroupingSpacesAndLoneSymbols) {
  for (const char* text : {"1e3", "1,5", "1E3", " 1", "1 ", ".", "+", "-", "-.", "1.2.3", "+-1", "1..", "0x1", "∞"})
    EXPECT_EQ(quantity(text), "Segment 7: Invalid quantity.") << '"' << text << '"';
}

// Spelling differences such as trailing zeros, a plus sign or a negative zero must not affect
// equality.
TEST(Decimal, EqualityIsByNumericValue) {
  EXPECT_EQ(decimal("2.5"), decimal("2.50"));
  EXPECT_EQ(decimal("1"), decimal("1.0"));
  EXPECT_EQ(decimal("1200"), decimal("1200.000"));
  EXPECT_EQ(decimal("0.0"), decimal("-0"));
  // A default-constructed Decimal is zero.
  EXPECT_EQ(decimal("-0"), Decimal{});
  EXPECT_EQ(decimal("+3"), decimal("3"));
  EXPECT_NE(decimal("2.5"), decimal("25"));
  EXPECT_NE(decimal("-1"), decimal("1"));
  EXPECT_NE(decimal("0.1"), decimal("0.01"));
}

// The value is coefficient times ten to the exponent, with no zeros at either end of the
// coefficient. "001200.00" becomes 12 and 2; "-0.00250" becomes a negative 25 and -4.
TEST(Decimal, StaysNormalized) {
  const Decimal thousands = decimal("001200.00");
  EXPECT_EQ(thousands.coefficient(), "12");
  EXPECT_EQ(thousands.exponent(), 2);
  const Decimal small = decimal("-0.00250");
  EXPECT_TRUE(small.isNegative());
  EXPECT_EQ(small.coefficient(), "25");
  EXPECT_EQ(small.exponent(), -4);
  // Zero has a single form, without sign and with exponent 0, whatever zeros were written.
  const Decimal zero = decimal("-000.000");
  EXPECT_TRUE(zero.isZero());
  EXPECT_FALSE(zero.isNegative());
  EXPECT_EQ(zero.exponent(), 0);
}

// The exponent is written out as digits: 12 with exponent 2 prints as "1200", and a pure fraction
// gains a leading zero.
TEST(Decimal, PrintsPlainNotation) {
  EXPECT_EQ(decimal("-2.50").toString(), "-2.5");
  EXPECT_EQ(decimal("1200").toString(), "1200");
  EXPECT_EQ(decimal("0").toString(), "0");
  EXPECT_EQ(decimal("0.0025").toString(), "0.0025");
  EXPECT_EQ(decimal("12.5").toString(), "12.5");
  EXPECT_EQ(decimal(".1").toString(), "0.1");
}

TEST(Decimal, TruncatesDigitsBeyondThirtyEight) {
  const std::string digits38 = "12345678901234567890123456789012345678";
  EXPECT_EQ(decimal(digits38).toString(), digits38);
  // The 39th and 40th digits are dropped; the magnitude is kept.
  const Decimal longer = decimal(digits38 + "99");
  // Each dropped whole digit raises the exponent by one, so two of them leave it at 2.
  EXPECT_EQ(longer.coefficient(), digits38);
  EXPECT_EQ(longer.exponent(), 2);
  // Digits are cut, not rounded: .99 leaves the last kept digit as it was.
  EXPECT_EQ(decimal("-" + digits38 + ".99").toString(), "-" + digits38);
  // Leading zeros are not significant, so they do not use up the budget.
  EXPECT_EQ(decimal("0.000" + digits38 + "7").toString(), "0.000" + digits38);
  // Dropping digits can expose trailing zeros, which normalization removes.
  const Decimal rounded = decimal("1" + std::string(40, '0') + "1");
  // Of 42 digits the first 38 are kept, a 1 and 37 zeros with exponent 4. Removing those zeros
  // raises the exponent to 41.
  EXPECT_EQ(rounded.coefficient(), "1");
  EXPECT_EQ(rounded.exponent(), 41);
  EXPECT_EQ(rounded, decimal("1" + std::string(41, '0')));
}

// Empty text is no number here, whereas parseQuantity reports it as absent.
TEST(Decimal, ReadsOnlyTheQuantityForm) {
  for (const char* text : {"", ".", "+", "-", "1e3", " 1", "1,0", "1.2.3"})
    EXPECT_FALSE(Decimal::fromText(text).has_value()) << '"' << text << '"';
}

// Covers leap days, including 2000, which is divisible by 400, and the first and last accepted
// years.
TEST(Date, NormalizesRealCalendarDates) {
  EXPECT_EQ(normalizeDate("20240229"), "2024-02-29");
  EXPECT_EQ(normalizeDate("20000229"), "2000-02-29");
  EXPECT_EQ(normalizeDate("20240315"), "2024-03-15");
  EXPECT_EQ(normalizeDate("00010101"), "0001-01-01");
  EXPECT_EQ(normalizeDate("99991231"), "9999-12-31");
  EXPECT_EQ(normalizeDate("20240430"), "2024-04-30");
  EXPECT_EQ(normalizeDate("20241130"), "2024-11-30");
  EXPECT_EQ(normalizeDate("20240131"), "2024-01-31");
}

// 1900 is divisible by 100 but not by 400, so it has no 29 February. Year 0 is refused too. "2024
// 101" and "+2024010" have the right length but not eight digits, and the full-width digits take
// three bytes each.
TEST(Date, AnythingElseIsEmpty) {
  for (const char* text : {"20230229", "19000229", "20241301", "20240100", "20240431", "20240631", "20240931",
                           "20241131", "20240132", "20240001", "00000101", "240101", "2024-01-01", "2024010A",
                           "202401011", "", "2024 101", "２０２４０１０１", "+2024010"})
    EXPECT_EQ(normalizeDate(text), "") << '"' << text << '"';
}

}  // namespace
