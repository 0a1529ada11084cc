#include "parser/Decimal.h"

#include <cstddef>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<Decimal> Decimal::fromText(std::string_view text) {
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

  Decimal d;
  std::int64_t dropped = 0;  // significant digits beyond maximumDigits
  const auto take = [&](char c) {
    if (d.coefficient_.empty() && c == '0') return;  // leading zero
    if (d.coefficient_.size() < maximumDigits)
      d.coefficient_.push_back(c);
    else
      ++dropped;
  };
  for (std::size_t k = integerBegin; k < integerEnd; ++k) take(text[k]);
  for (std::size_t k = fractionBegin; k < fractionEnd; ++k) take(text[k]);
  if (d.coefficient_.empty()) return d;  // zero, whatever its sign

  std::size_t significant = d.coefficient_.size();
  while (d.coefficient_[significant - 1] == '0') --significant;
  const auto trailingZeros = static_cast<std::int64_t>(d.coefficient_.size() - significant);
  d.coefficient_.resize(significant);
  d.exponent_ = dropped + trailingZeros - static_cast<std::int64_t>(fractionEnd - fractionBegin);
  d.negative_ = negative;
  return d;
}

std::string Decimal::toString() const {
  if (coefficient_.empty()) return "0";
  std::string out;
  if (negative_) out.push_back('-');
  const auto digits = static_cast<std::int64_t>(coefficient_.size());
  if (exponent_ >= 0) {
    out += coefficient_;
    out.append(static_cast<std::size_t>(exponent_), '0');
  } else if (digits + exponent_ > 0) {
    const auto integerDigits = static_cast<std::size_t>(digits + exponent_);
    out.append(coefficient_, 0, integerDigits);
    out.push_back('.');
    out.append(coefficient_, integerDigits);
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-(digits + exponent_)), '0');
    out += coefficient_;
  }
  return out;
}
