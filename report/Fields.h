#pragma once

// One field of the CSV: every field quoted, a quote doubled, and a text that
// a spreadsheet would read as a formula (=, +, - or @ first, in ASCII or full
// width, after any leading white space) given a leading apostrophe. Amounts
// are money text and never guarded: "-12.00" is a number, not a formula.

#include <cstddef>
#include <cstdint>
#include <cstring>  // memcpy
#include <optional>
#include <string_view>

#include "parser/read/Utf8.h"
#include "report/Money.h"

namespace ERAReport::detail {

inline bool isAsciiWhitespace(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

inline bool startsWithFormulaLead(std::string_view t) {
  switch (t.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
      return true;
    default:
      break;
  }
  // Full-width = + - @ (U+FF1D, U+FF0B, U+FF0D, U+FF20) in UTF-8.
  if (t.size() < 3 || t[0] != '\xEF' || t[1] != '\xBC') return false;
  const char c = t[2];
  return c == '\x9D' || c == '\x8B' || c == '\x8D' || c == '\xA0';
}

inline bool needsFormulaGuard(std::string_view text) {
  if (text.empty()) return false;
  const auto first = static_cast<unsigned char>(text.front());
  // Most fields start with a printable ASCII character: then trimming cannot
  // move the first character, and the full trim is not needed.
  if (first < 0x80 && !isAsciiWhitespace(first)) return startsWithFormulaLead(text);
  const std::string_view trimmed = ERAText::trimWhitespace(text);
  if (!trimmed.empty() && startsWithFormulaLead(trimmed)) return true;
  return first == '\t' || first == '\r' || first == '\n';
}

/// Writes one quoted field at `p` and returns the end. Needs room for
/// 2 * text.size() + 3 bytes: every byte a doubled quote, the guard, the quotes.
inline char* writeField(char* p, std::string_view text, bool isAmount) {
  *p++ = '"';
  if (!isAmount && needsFormulaGuard(text)) *p++ = '\'';
  // Fields are short; a plain loop beats a memchr and memcpy call per field.
  for (const char c : text) {
    *p++ = c;
    if (c == '"') *p++ = '"';
  }
  *p++ = '"';
  return p;
}

/// Room for one quoted amount: 21 characters of money text and the quotes.
inline constexpr std::size_t amountFieldSize = moneyBufferSize + 2;

/// Writes one quoted amount at `p`, empty when absent, and returns the end.
inline char* writeAmountField(char* p, const std::optional<std::int64_t>& cents) {
  *p++ = '"';
  if (cents) {
    char buffer[moneyBufferSize];
    char* end = buffer + moneyBufferSize;
    const char* begin = formatMoney(*cents, end);
    const auto length = static_cast<std::size_t>(end - begin);
    std::memcpy(p, begin, length);
    p += length;
  }
  *p++ = '"';
  return p;
}

}  // namespace ERAReport::detail
