#pragma once

// What the segment handlers read an element as: an amount, a quantity, a
// literal, SE01's count; and the failure of a segment.

#include <charconv>  // from_chars
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "parser/model/Decimal.h"
#include "parser/model/ERAError.h"
#include "parser/read/SegmentReader.h"
#include "parser/read/Values.h"

namespace ERAParser::detail {

[[noreturn]] inline void fail(std::int64_t segment, const char* message) {
  throw Failure{ERAError::malformed(segment, message)};
}

inline std::int64_t amountOf(std::string_view text, std::int64_t segment) {
  std::int64_t cents = 0;
  if (!readAmount(text, cents)) fail(segment, "Invalid dollar amount.");
  return cents;
}

inline std::optional<Decimal> quantityOf(std::string_view text, std::int64_t segment) {
  // Most quantities are left out: the empty text is absent.
  if (text.empty()) return std::nullopt;
  if (auto value = Decimal::fromText(text)) return value;
  fail(segment, "Invalid quantity.");
}

// An element against a short literal, compared in place: a library call
// for each test costs more than the test.
template <std::size_t N>
bool is(std::string_view text, const char (&literal)[N]) {
  if (text.size() != N - 1) return false;
  for (std::size_t k = 0; k + 1 < N; ++k)
    if (text[k] != literal[k]) return false;
  return true;
}

// SE01: an optional sign and ASCII digits, nothing else, within 64 bits.
inline std::optional<std::int64_t> readCount(std::string_view text) {
  // from_chars reads a "-" itself but takes neither "+" nor "+-".
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  std::int64_t value = 0;
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(text.data(), last, value);
  if (error != std::errc{} || end != last) return std::nullopt;
  return value;
}

}  // namespace ERAParser::detail
