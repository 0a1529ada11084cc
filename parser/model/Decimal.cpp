// Decimal's reading from text, its packing into a word, and its comparison.

#include "parser/model/Decimal.h"

#include <algorithm>  // reverse
#include <cstddef>
#include <limits>

namespace {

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
    for (; zerosHeld > 0; --zerosHeld) value *= 10;
    value = value * 10 + static_cast<unsigned>(c - '0');
  };
  for (std::size_t k = integerBegin; k < integerEnd; ++k) take(text[k]);
  for (std::size_t k = fractionBegin; k < fractionEnd; ++k) take(text[k]);
  Decimal d;
  if (value == 0) return d;  // zero, whatever its sign
  for (std::size_t k = 0; k < 4; ++k) d.words_[k] = static_cast<std::uint32_t>(value >> (32 * k));
  d.exponent_ = static_cast<std::int32_t>(dropped + zerosHeld - static_cast<std::int64_t>(fractionEnd - fractionBegin));
  if (negative) d.words_[3] |= signBit;
  return d;
}

// A packed word: the sign in bit 0, the exponent plus 2^15 in bits 1-16,
// the coefficient in bits 17-61.
namespace {
constexpr unsigned packedExponentBits = 16;
constexpr unsigned packedCoefficientBits = 45;
constexpr std::int32_t packedExponentBias = 1 << (packedExponentBits - 1);
}  // namespace

std::optional<std::uint64_t> Decimal::packed() const noexcept {
  const std::uint64_t coefficient = (std::uint64_t{words_[1]} << 32) | words_[0];
  if (words_[2] != 0 || (words_[3] & ~signBit) != 0 || coefficient >> packedCoefficientBits != 0) return std::nullopt;
  if (exponent_ < -packedExponentBias || exponent_ >= packedExponentBias) return std::nullopt;
  const auto biased = static_cast<std::uint64_t>(exponent_ + packedExponentBias);
  return (coefficient << (packedExponentBits + 1)) | (biased << 1) | (isNegative() ? 1u : 0u);
}

Decimal Decimal::unpacked(std::uint64_t word) noexcept {
  Decimal d;
  const std::uint64_t coefficient = word >> (packedExponentBits + 1);
  d.words_[0] = static_cast<std::uint32_t>(coefficient);
  d.words_[1] = static_cast<std::uint32_t>(coefficient >> 32);
  d.exponent_ = static_cast<std::int32_t>((word >> 1) & ((std::uint64_t{1} << packedExponentBits) - 1)) - packedExponentBias;
  if ((word & 1) != 0) d.words_[3] |= signBit;
  return d;
}

std::string Decimal::coefficient() const {
  std::string digits;
  Coefficient value = 0;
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
    const auto integerDigits = static_cast<std::size_t>(digits + exponent_);
    out.append(digitText, 0, integerDigits);
    out.push_back('.');
    out.append(digitText, integerDigits);
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-(digits + exponent_)), '0');
    out += digitText;
  }
  return out;
}
