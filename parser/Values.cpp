#include "parser/Values.h"

#include <cstddef>

namespace ERAParser {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int digitValue(char c) { return c - '0'; }

bool allZeros(std::string_view text) {
  for (const char c : text)
    if (c != '0') return false;
  return true;
}

// Accepts exactly [+-]?(?:[0-9]{1,9}(?:\.[0-9]{0,2}0*)?|\.[0-9]{1,2}0*) and
// yields its value in cents. Nine whole digits keep the result far inside
// 64 bits, so plain arithmetic cannot overflow.
std::optional<std::int64_t> readCents(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::int64_t whole = 0;
  const std::size_t wholeBegin = i;
  while (i < text.size() && isDigit(text[i])) {
    // Past nine digits the text is refused; stop before the value could overflow.
    if (i - wholeBegin == 9) return std::nullopt;
    whole = whole * 10 + digitValue(text[i++]);
  }
  const std::size_t wholeDigits = i - wholeBegin;

  std::int64_t cents = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    const std::string_view fraction = text.substr(i);
    for (const char c : fraction)
      if (!isDigit(c)) return std::nullopt;
    // Without whole digits the point needs at least one digit after it.
    if (wholeDigits == 0 && fraction.empty()) return std::nullopt;
    if (fraction.size() > 2 && !allZeros(fraction.substr(2))) return std::nullopt;
    if (!fraction.empty()) cents += digitValue(fraction[0]) * 10;
    if (fraction.size() > 1) cents += digitValue(fraction[1]);
  } else if (i != text.size() || wholeDigits == 0) {
    return std::nullopt;
  }
  const std::int64_t value = whole * 100 + cents;
  return negative ? -value : value;  // -0 is plain 0
}

}  // namespace

std::variant<std::int64_t, ERAError> parseAmount(std::string_view text, std::int64_t segmentNumber) {
  if (const auto cents = readCents(text)) return *cents;
  return ERAError::malformed(segmentNumber, "Invalid dollar amount.");
}

std::variant<std::optional<Decimal>, ERAError> parseQuantity(std::string_view text,
                                                             std::int64_t segmentNumber) {
  if (text.empty()) return std::optional<Decimal>{};
  // Decimal::fromText reads exactly [+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+).
  if (auto value = Decimal::fromText(text)) return value;
  return ERAError::malformed(segmentNumber, "Invalid quantity.");
}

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
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  constexpr int monthLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int length = month == 2 && leap ? 29 : monthLength[month - 1];
  if (day > length) return false;
  constexpr std::size_t from[] = {0, 1, 2, 3, 8, 4, 5, 8, 6, 7};
  for (std::size_t k = 0; k < 10; ++k) out[k] = from[k] == 8 ? '-' : text[from[k]];
  return true;
}

std::string normalizeDate(std::string_view text) {
  char out[10];
  if (!normalizeDate(text, out)) return {};
  return std::string(out, sizeof out);
}

}  // namespace ERAParser
