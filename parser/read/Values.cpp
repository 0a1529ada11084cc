// The conversions of element texts into amounts, quantities and dates.

#include "parser/read/Values.h"

#include <bit>  // countr_zero, endian
#include <cstddef>
#include <cstring>  // memcpy
#include <limits>

namespace ERAParser {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int digitValue(char c) { return c - '0'; }

// What the readers below give for a text that is not an amount (or, from
// readShortCents, one it leaves to readCents); no amount comes near it. A
// plain integer rather than an optional, which the compiler passes through
// memory.
constexpr std::int64_t noAmount = std::numeric_limits<std::int64_t>::min();

// Eight bytes or fewer of `p` in one word, the first byte lowest; the other
// bytes are zero. Two loads that may overlap, so none reads past the text.
std::uint64_t loadShort(const char* p, std::size_t n) {
  if (n >= 4) {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + n - 4, 4);
    return first | (std::uint64_t{last} << (8 * (n - 4)));
  }
  const auto at = [p](std::size_t k) { return std::uint64_t{static_cast<unsigned char>(p[k])} << (8 * k); };
  return at(0) | at(n / 2) | at(n - 1);
}

// The common amounts, up to eight bytes of digits with at most one point
// and at most two digits after it, read a word at a time without a branch
// per byte. Nothing for any other text, which readCents then decides.
std::int64_t readShortCents(std::string_view text) {
  if constexpr (std::endian::native != std::endian::little) return noAmount;
  const std::size_t n = text.size();
  if (n == 0 || n > 8) return noAmount;
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t low7 = 0x7F * ones;
  const std::uint64_t word = loadShort(text.data(), n);
  const std::uint64_t inText = n == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
  // 0x80 in each byte that is a point: exact per byte, no carry crosses bytes.
  const std::uint64_t t = word ^ ('.' * ones);
  const std::uint64_t points = ~(((t & low7) + low7) | t | low7) & inText;
  if ((points & (points - 1)) != 0) return noAmount;
  // With the point and the bytes past the text read as "0", every byte must be a digit.
  const std::uint64_t pointByte = (points >> 7) * 0xFF;
  const std::uint64_t zeros = '0' * ones & (~inText | pointByte);
  const std::uint64_t digitsText = (word & inText & ~pointByte) | zeros;
  if ((((digitsText + 0x46 * ones) | (digitsText - '0' * ones)) & (0x80 * ones)) != 0) return noAmount;
  std::uint64_t value = digitsText - '0' * ones;
  std::size_t digits = n;
  std::size_t fraction = 0;
  if (points != 0) {
    const auto at = static_cast<std::size_t>(std::countr_zero(points)) / 8;
    digits = n - 1;
    fraction = n - 1 - at;
    if (fraction > 2 || digits == 0) return noAmount;
    // The bytes after the point move down over it.
    const std::uint64_t below = (std::uint64_t{1} << (8 * at)) - 1;
    value = (value & below) | ((value >> 8) & ~below);
  }
  // The digits at the top of the word, so the bytes before them read as
  // leading zeros; then pairs, fours and eights of digits are summed.
  value <<= 8 * (8 - digits);
  value = value * 10 + (value >> 8);
  constexpr std::uint64_t mask = 0x000000FF000000FFu;
  constexpr std::uint64_t mul1 = 100 + (std::uint64_t{1000000} << 32);
  constexpr std::uint64_t mul2 = 1 + (std::uint64_t{10000} << 32);
  value = (((value & mask) * mul1) + (((value >> 16) & mask) * mul2)) >> 32;
  constexpr std::uint32_t scale[] = {100, 10, 1};
  return static_cast<std::int64_t>((value & 0xFFFFFFFFu) * scale[fraction]);
}

// Accepts exactly [+-]?(?:[0-9]{1,9}(?:\.[0-9]{0,2}0*)?|\.[0-9]{1,2}0*) and
// yields its value in cents. The whole part is summed without sign, where
// a wrap is defined, and refused past nine digits, which keeps every
// accepted value far inside 64 bits.
std::int64_t readCents(std::string_view text) {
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
  if (wholeDigits > 9) return noAmount;

  std::uint64_t cents = 0;
  if (p != end && *p == '.') {
    const char* const fraction = ++p;
    while (p != end && isDigit(*p)) ++p;
    if (p != end) return noAmount;
    const auto digits = static_cast<std::size_t>(p - fraction);
    // Without whole digits the point needs at least one digit after it.
    if (wholeDigits == 0 && digits == 0) return noAmount;
    // Past the cents only zeros may follow.
    for (std::size_t k = 2; k < digits; ++k)
      if (fraction[k] != '0') return noAmount;
    if (digits > 0) cents += static_cast<unsigned>(digitValue(fraction[0])) * 10;
    if (digits > 1) cents += static_cast<unsigned>(digitValue(fraction[1]));
  } else if (p != end || wholeDigits == 0) {
    return noAmount;
  }
  const auto value = static_cast<std::int64_t>(whole * 100 + cents);
  return negative ? -value : value;  // -0 is plain 0
}

}  // namespace

bool readAmount(std::string_view text, std::int64_t& cents) {
  std::int64_t value = readShortCents(text);
  if (value == noAmount) value = readCents(text);
  cents = value;
  return value != noAmount;
}

std::variant<std::int64_t, ERAError> parseAmount(std::string_view text, std::int64_t segmentNumber) {
  std::int64_t cents = 0;
  if (readAmount(text, cents)) return cents;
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
