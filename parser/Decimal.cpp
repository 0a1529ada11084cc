#include "parser/Decimal.h"

#include <algorithm>  // reverse
#include <cstddef>
#include <limits>

namespace {

// __int128 is not standard C++; __extension__ keeps pedantic builds from warning about it.
__extension__ typedef unsigned __int128 Coefficient;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<Decimal> Decimal::fromText(std::string_view text) {
  // Keeps every exponent inside 32 bits.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 2)) return std::nullopt;
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::size_t integerBegin = i;
  while (i < text.size() && isDigit(text[i])) ++i;
  const std::size_t integerEnd = i;
  std::size_t fractionBegin = i;
  if (i < text.size() && text[i] == '.') {
    ++i;
    fractionBegin = i;
    while (i < text.size() && isDigit(text[i])) ++i;
  }
  const std::size_t fractionEnd = i;
  // A lone point, a lone sign and the empty text have no digit at all.
  if (i != text.size() || (integerEnd == integerBegin && fractionEnd == fractionBegin)) return std::nullopt;

  Coefficient value = 0;
  std::size_t kept = 0;         // significant digits taken
  std::int64_t dropped = 0;     // significant digits beyond maximumDigits
  std::int64_t zerosHeld = 0;   // trailing zeros taken but not yet multiplied in
  const auto take = [&](char c) {
    if (kept == 0 && c == '0') return;  // leading zero
    // Held zeros count as kept digits, so the coefficient stays below 10^38. Digits past the limit
    // lose their value but still raise the exponent.
    if (kept == maximumDigits) {
      ++dropped;
      return;
    }
    ++kept;
    // Zeros wait until a non-zero digit follows, so trailing zeros never
    // enter the coefficient and it stays normalized.
    if (c == '0') {
      ++zerosHeld;
      return;
    }
    // For "1005", two zeros are held after the 1; the 5 first turns 1 into 100, then gives 1005.
    for (; zerosHeld > 0; --zerosHeld) value *= 10;
    value = value * 10 + static_cast<unsigned>(c - '0');
  };
  for (std::size_t k = integerBegin; k < integerEnd; ++k) take(text[k]);
  for (std::size_t k = fractionBegin; k < fractionEnd; ++k) take(text[k]);
  Decimal d;
  // Returning before the exponent and sign are set makes "-0.00" equal "0"; otherwise it would
  // carry exponent -2.
  if (value == 0) return d;  // zero, whatever its sign
  for (std::size_t k = 0; k < 4; ++k) d.words_[k] = static_cast<std::uint32_t>(value >> (32 * k));
  // "1200" gives 12 with two held zeros, exponent 2; "0.250" gives 25 with one held zero and three
  // fraction digits, exponent 1 - 3 = -2.
  d.exponent_ = static_cast<std::int32_t>(dropped + zerosHeld - static_cast<std::int64_t>(fractionEnd - fractionBegin));
  if (negative) d.words_[3] |= signBit;
  return d;
}

std::string Decimal::coefficient() const {
  std::string digits;
  Coefficient value = 0;
  // The sign shares the top word and must be masked out, or it would count as 2^127.
  for (std::size_t k = 4; k-- > 0;) value = (value << 32) | (k == 3 ? words_[k] & ~signBit : words_[k]);
  while (value != 0) {
    digits.push_back(static_cast<char>('0' + static_cast<unsigned>(value % 10)));
    value /= 10;
  }
  std::reverse(digits.begin(), digits.end());
  return digits;
}

std::string Decimal::toString() const {
  if (isZero()) return "0";
  const std::string digitText = coefficient();
  std::string out;
  if (isNegative()) out.push_back('-');
  const auto digits = static_cast<std::int64_t>(digitText.size());
  if (exponent_ >= 0) {
    out += digitText;
    out.append(static_cast<std::size_t>(exponent_), '0');
  } else if (digits + exponent_ > 0) {
    // 25 with exponent -1 has 2 - 1 = 1 integer digit: "2.5".
    const auto integerDigits = static_cast<std::size_t>(digits + exponent_);
    out.append(digitText, 0, integerDigits);
    out.push_back('.');
    out.append(digitText, integerDigits);
  } else {
    out += "0.";
    // 25 with exponent -3 gives 2 - 3 = -1, so one zero follows the point: "0.025".
    out.append(static_cast<std::size_t>(-(digits + exponent_)), '0');
    out += digitText;
  }
  return out;
}
