// Fuzz target: parseAmount, parseQuantity, normalizeDate and Decimal::fromText
// against a second, deliberately plain reading of the same rules. Any
// difference in what is accepted, or in the value, aborts.

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz/Invariant.h"
#include "parser/model/Decimal.h"
#include "parser/read/Values.h"

namespace {

using ERAFuzz::require;
using ERAFuzz::violated;

constexpr std::int64_t segmentNumber = 42;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// The parts of a number text: an optional sign, digits, and after an
/// optional point more digits. Nothing else may be in the text.
struct NumberText {
  bool negative = false;
  std::string whole;
  bool point = false;
  std::string fraction;
};

std::optional<NumberText> split(std::string_view text) {
  NumberText n;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    n.negative = text[i] == '-';
    ++i;
  }
  while (i < text.size() && isDigit(text[i])) n.whole.push_back(text[i++]);
  if (i < text.size() && text[i] == '.') {
    n.point = true;
    ++i;
    while (i < text.size() && isDigit(text[i])) n.fraction.push_back(text[i++]);
  }
  if (i != text.size()) return std::nullopt;
  return n;
}

/// Cents, or nothing when the text is not an amount: at most nine digits
/// before the point; after it at most two digits, then only zeros; at least
/// one digit before the point, or one after it.
std::optional<std::int64_t> referenceAmount(std::string_view text) {
  const auto n = split(text);
  if (!n || n->whole.size() > 9) return std::nullopt;
  if (n->whole.empty() && n->fraction.empty()) return std::nullopt;
  std::int64_t cents = 0;
  for (char c : n->whole) cents = cents * 10 + (c - '0');
  cents *= 100;
  for (std::size_t i = 0; i < n->fraction.size(); ++i) {
    const int digit = n->fraction[i] - '0';
    if (i == 0) cents += digit * 10;
    if (i == 1) cents += digit;
    if (i >= 2 && digit != 0) return std::nullopt;
  }
  return n->negative ? -cents : cents;
}

/// A quantity in the normalized form Decimal keeps: significant digits
/// without leading or trailing zeros, at most 38 of them (the rest cut off),
/// and the power of ten; zero has no digits, no sign and exponent 0.
struct ExpectedDecimal {
  bool negative = false;
  std::string coefficient;
  std::int64_t exponent = 0;
};

std::optional<ExpectedDecimal> referenceQuantity(std::string_view text) {
  const auto n = split(text);
  if (!n || (n->whole.empty() && n->fraction.empty())) return std::nullopt;
  if (n->whole.empty() && !n->point) return std::nullopt;
  ExpectedDecimal d;
  std::string digits = n->whole + n->fraction;
  d.exponent = -static_cast<std::int64_t>(n->fraction.size());
  while (!digits.empty() && digits.front() == '0') digits.erase(0, 1);
  if (digits.size() > 38) {
    d.exponent += static_cast<std::int64_t>(digits.size() - 38);
    digits.resize(38);
  }
  while (!digits.empty() && digits.back() == '0') {
    digits.pop_back();
    ++d.exponent;
  }
  if (digits.empty()) return ExpectedDecimal{};
  d.negative = n->negative;
  d.coefficient = digits;
  return d;
}

/// Plain notation of an expected quantity: "-2.5", "1200", "0.05", "0".
std::string plainText(const ExpectedDecimal& d) {
  if (d.coefficient.empty()) return "0";
  std::string text = d.negative ? "-" : "";
  if (d.exponent >= 0) {
    text += d.coefficient;
    text.append(static_cast<std::size_t>(d.exponent), '0');
    return text;
  }
  const auto decimals = static_cast<std::size_t>(-d.exponent);
  if (decimals < d.coefficient.size()) {
    text += d.coefficient.substr(0, d.coefficient.size() - decimals);
    text += '.';
    text += d.coefficient.substr(d.coefficient.size() - decimals);
  } else {
    text += "0.";
    text.append(decimals - d.coefficient.size(), '0');
    text += d.coefficient;
  }
  return text;
}

/// "CCYY-MM-DD" for eight digits that name a real day, else "".
std::string referenceDate(std::string_view text) {
  if (text.size() != 8) return "";
  for (char c : text) {
    if (!isDigit(c)) return "";
  }
  const int year = std::stoi(std::string(text.substr(0, 4)));
  const int month = std::stoi(std::string(text.substr(4, 2)));
  const int day = std::stoi(std::string(text.substr(6, 2)));
  int length = 31;
  if (month == 4 || month == 6 || month == 9 || month == 11) length = 30;
  if (month == 2) {
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    length = leap ? 29 : 28;
  }
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > length) return "";
  return std::string(text.substr(0, 4)) + "-" + std::string(text.substr(4, 2)) + "-" +
         std::string(text.substr(6, 2));
}

void requireError(const ERAError& error, std::string_view detail, std::string_view input) {
  require(error.kind == ERAError::Kind::malformed && error.segmentNumber == segmentNumber &&
              error.detail == detail,
          "a rejected value fails with malformed(segment, message)", input);
}

void requireSame(const Decimal& actual, const ExpectedDecimal& expected, std::string_view input) {
  require(actual.isNegative() == expected.negative, "quantity sign", input);
  require(actual.coefficient() == expected.coefficient, "quantity digits", input);
  require(actual.exponent() == expected.exponent, "quantity exponent", input);
  require(actual.toString() == plainText(expected), "quantity text", input);
}

void checkAmount(std::string_view text) {
  const auto expected = referenceAmount(text);
  const auto actual = ERAParser::parseAmount(text, segmentNumber);
  if (const auto* error = std::get_if<ERAError>(&actual)) {
    require(!expected, "parseAmount rejects only what the rule rejects", text);
    requireError(*error, "Invalid dollar amount.", text);
  } else {
    require(expected.has_value(), "parseAmount accepts only what the rule accepts", text);
    require(std::get<std::int64_t>(actual) == *expected, "parseAmount gives the cents written", text);
  }
}

void checkQuantity(std::string_view text) {
  const auto actual = ERAParser::parseQuantity(text, segmentNumber);
  if (text.empty()) {
    const auto* value = std::get_if<std::optional<Decimal>>(&actual);
    require(value != nullptr && !value->has_value(), "an empty quantity is absent");
    return;
  }
  const auto expected = referenceQuantity(text);
  if (const auto* error = std::get_if<ERAError>(&actual)) {
    require(!expected, "parseQuantity rejects only what the rule rejects", text);
    requireError(*error, "Invalid quantity.", text);
  } else {
    require(expected.has_value(), "parseQuantity accepts only what the rule accepts", text);
    const auto& value = std::get<std::optional<Decimal>>(actual);
    require(value.has_value(), "a non-empty quantity is present", text);
    requireSame(*value, *expected, text);
  }

  const auto direct = Decimal::fromText(text);
  require(direct.has_value() == expected.has_value(), "Decimal::fromText reads the same texts", text);
  if (direct) requireSame(*direct, *expected, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    checkAmount(text);
    checkQuantity(text);
    const std::string date = ERAParser::normalizeDate(text);
    require(date == referenceDate(text), "normalizeDate agrees with the calendar", text);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    violated("the conversions throw nothing but std::bad_alloc", text);
  }
  return 0;
}
