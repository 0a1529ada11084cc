/*
 * Turns text into an amount in cents, a quantity or a dashed date, reading strictly: one stray
 * character refuses the whole text. Amounts and quantities have entry points that turn a refusal
 * into a malformed error carrying the caller's segment number. Dates report failure only as false
 * or an empty string, which leaves its meaning to the caller. No state is kept between calls.
 */
#include "parser/Values.h"

#include <cstddef>

namespace ERAParser {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int digitValue(char c) { return c - '0'; }

}  // namespace

// Accepts exactly [+-]?(?:[0-9]{1,9}(?:\.[0-9]{0,2}0*)?|\.[0-9]{1,2}0*) and
// yields its value in cents. The whole part is summed without sign, where
// a wrap is defined, and refused past nine digits, which keeps every
// accepted value far inside 64 bits.
std::optional<std::int64_t> readAmount(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  const char* const wholeBegin = p;
  std::uint64_t whole = 0;
  while (p != end && isDigit(*p)) whole = whole * 10 + static_cast<unsigned>(digitValue(*p++));
  const auto wholeDigits = static_cast<std::size_t>(p - wholeBegin);
  // Leading zeros count too: "0000000001" is refused although its value is 1.
  if (wholeDigits > 9) return std::nullopt;

  std::uint64_t cents = 0;
  if (p != end && *p == '.') {
    const char* const fraction = ++p;
    while (p != end && isDigit(*p)) ++p;
    if (p != end) return std::nullopt;
    const auto digits = static_cast<std::size_t>(p - fraction);
    // Without whole digits the point needs at least one digit after it.
    if (wholeDigits == 0 && digits == 0) return std::nullopt;
    // Past the cents only zeros may follow.
    for (std::size_t k = 2; k < digits; ++k)
      if (fraction[k] != '0') return std::nullopt;
    // The first digit counts tens of cents: "12.5" gives 1200 + 50 = 1250, and "12.0500" gives
    // 1205.
    if (digits > 0) cents += static_cast<unsigned>(digitValue(fraction[0])) * 10;
    if (digits > 1) cents += static_cast<unsigned>(digitValue(fraction[1]));
  } else if (p != end || wholeDigits == 0) {
    return std::nullopt;
  }
  const auto value = static_cast<std::int64_t>(whole * 100 + cents);
  return negative ? -value : value;  // -0 is plain 0
}

std::variant<std::int64_t, ERAError> parseAmount(std::string_view text, std::int64_t segmentNumber) {
  if (const auto cents = readAmount(text)) return *cents;
  return ERAError::malformed(segmentNumber, "Invalid dollar amount.");
}

std::variant<std::optional<Decimal>, ERAError> parseQuantity(std::string_view text,
                                                             std::int64_t segmentNumber) {
  // Empty text is an absent quantity, not an error, whereas parseAmount refuses an empty amount.
  if (text.empty()) return std::optional<Decimal>{};
  // Decimal::fromText reads exactly [+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+).
  if (auto value = Decimal::fromText(text)) return value;
  return ERAError::malformed(segmentNumber, "Invalid quantity.");
}

// Writes `out` only on success, and adds no terminating null.
bool normalizeDate(std::string_view text, char (&out)[10]) {
  if (text.size() != 8) return false;
  for (const char c : text)
    if (!isDigit(c)) return false;
  const auto number = [&](std::size_t from, std::size_t count) {
    int value = 0;
    for (std::size_t k = from; k < from + count; ++k) value = value * 10 + digitValue(text[k]);
    return value;
  };
  const int year = number(0, 4);
  const int month = number(4, 2);
  const int day = number(6, 2);
  // Must come before the table lookup below, which month 0 or 13 would take out of bounds.
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  // So 2000 has a February 29 and 1900 has none.
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  constexpr int monthLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int length = month == 2 && leap ? 29 : monthLength[month - 1];
  if (day > length) return false;
  // Source index for each output character; 8, one past the last digit, marks a dash: "20240229"
  // becomes "2024-02-29".
  constexpr std::size_t from[] = {0, 1, 2, 3, 8, 4, 5, 8, 6, 7};
  for (std::size_t k = 0; k < 10; ++k) out[k] = from[k] == 8 ? '-' : text[from[k]];
  return true;
}

// Empty means refused; a valid date always gives ten characters.
std::string normalizeDate(std::string_view text) {
  char out[10];
  if (!normalizeDate(text, out)) return {};
  return std::string(out, sizeof out);
}

}  // namespace ERAParser
