#pragma once

// Money text: cents as "-1234.56", the one form of an amount in the CSV,
// the summary and the window. No grouping, no currency sign, no locale, no
// floating point.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace ERAReport {

/// Renders cents as "-1234.56": optional minus, whole units, point, two
/// digits. No grouping, no currency sign, no locale.
std::string money(std::int64_t cents);

namespace detail {

// Longest text: "-92233720368547758.08", 21 characters.
inline constexpr std::size_t moneyBufferSize = std::numeric_limits<std::int64_t>::digits10 + 3;

/// Writes the money text backwards from `bufferEnd`, which has
/// moneyBufferSize bytes before it, and returns where it starts.
inline char* formatMoney(std::int64_t cents, char* bufferEnd) {
  // Don't negate the signed value: -INT64_MIN overflows. 0 - u in unsigned
  // arithmetic is well defined and gives the magnitude.
  const auto raw = static_cast<std::uint64_t>(cents);
  std::uint64_t magnitude = cents < 0 ? 0 - raw : raw;
  char* p = bufferEnd;
  const auto remainder = static_cast<unsigned>(magnitude % 100);
  magnitude /= 100;
  *--p = static_cast<char>('0' + remainder % 10);
  *--p = static_cast<char>('0' + remainder / 10);
  *--p = '.';
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (cents < 0) *--p = '-';
  return p;
}

}  // namespace detail
}  // namespace ERAReport
