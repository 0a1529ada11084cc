#pragma once

// One cell of a sheet as its XML: what a text, an amount and a count become,
// and how wide each column must be to show them. A text is an inline string
// that a spreadsheet reads back exactly as written; an amount is a number in
// the money format while a number shows every cent, else its money text.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>  // memcpy
#include <optional>
#include <string>
#include <string_view>

#include "report/Money.h"
#include "report/Rows.h"
#include "report/Workbook.h"  // cellTextLimit, largestNumberCell

namespace ERAReport::detail {

/// The cell styles of styles.xml, by index.
inline constexpr int plainStyle = 0;
inline constexpr int headerStyle = 1;  // bold
inline constexpr int moneyStyle = 2;   // "0.00"

// Column widths in characters: the longest value, or the header and its
// filter button, but never so wide that one long name pushes the other
// columns out of view.
inline constexpr std::size_t minimumWidth = 6;
inline constexpr std::size_t maximumWidth = 50;

/// The most columns a sheet of the workbook has: those of the report.
inline constexpr std::size_t workbookColumns = columnNames.size();

using ColumnWidths = std::array<std::size_t, workbookColumns>;

inline bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

/// U+FFFE and U+FFFF in UTF-8 (EF BF BE, EF BF BF): valid text, but never
/// allowed in XML.
inline bool isNoncharacterAt(std::string_view text, std::size_t at) {
  return text.size() - at >= 3 && text[at] == '\xEF' && text[at + 1] == '\xBF' &&
         (text[at + 2] == '\xBE' || text[at + 2] == '\xBF');
}

/// Whether "_x" and four hex digits start at `at` and are followed by what
/// the cell will hold as "_": a "_" itself, or a character written as an
/// escape (which starts with one). A spreadsheet would read those seven
/// characters as one escaped character.
inline bool isEscapeAt(std::string_view text, std::size_t at) {
  if (text.size() - at < 7 || text[at] != '_' || text[at + 1] != 'x') return false;
  const char next = text[at + 6];
  if (next != '_' && static_cast<unsigned char>(next) >= 0x20 && !isNoncharacterAt(text, at + 6)) return false;
  return isHexDigit(text[at + 2]) && isHexDigit(text[at + 3]) && isHexDigit(text[at + 4]) &&
         isHexDigit(text[at + 5]);
}

/// What a text takes in a cell: its length in UTF-16 code units (the unit
/// of the cell limit) and in characters (for the column width).
struct TextMeasure {
  std::size_t units = 0;
  std::size_t characters = 0;
};

// Eight bytes at a time: most texts are ASCII, and so are most of their
// words of eight bytes.
inline constexpr std::uint64_t everyByte = 0x0101'0101'0101'0101u;
inline constexpr std::uint64_t highBits = 0x8080'8080'8080'8080u;

inline std::uint64_t wordAt(std::string_view text, std::size_t at) {
  std::uint64_t word;
  std::memcpy(&word, text.data() + at, sizeof word);
  return word;
}

/// Whether a byte of `word` is below `n` (at most 128), or equals `c`.
constexpr bool hasByteBelow(std::uint64_t word, std::uint64_t n) { return ((word - everyByte * n) & ~word & highBits) != 0; }
constexpr bool hasByte(std::uint64_t word, std::uint64_t c) { return hasByteBelow(word ^ (everyByte * c), 1); }

inline TextMeasure measure(std::string_view text) {
  TextMeasure m;
  std::size_t pairs = 0;
  const auto count = [&](char c) {
    const auto byte = static_cast<unsigned char>(c);
    m.characters += (byte & 0xC0) != 0x80;  // not a continuation byte
    pairs += (byte & 0xF8) == 0xF0;         // beyond U+FFFF: two units
  };
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    if ((wordAt(text, i) & highBits) == 0) {
      m.characters += 8;
      continue;
    }
    for (std::size_t k = i; k < i + 8; ++k) count(text[k]);
  }
  for (; i < text.size(); ++i) count(text[i]);
  m.units = m.characters + pairs;
  return m;
}

/// Bytes the XML cannot hold as they are, or that may start an escape's
/// look-alike: markup, the control characters but tab and line feed, "_",
/// and the lead byte of U+FFFE and U+FFFF.
inline constexpr std::array<bool, 256> lookedAt = [] {
  std::array<bool, 256> table{};
  for (int b = 0; b < 0x20; ++b) table[static_cast<std::size_t>(b)] = b != '\t' && b != '\n';
  for (const std::size_t b : {0x26u /* & */, 0x3Cu /* < */, 0x3Eu /* > */, 0x5Fu /* _ */, 0xEFu}) table[b] = true;
  return table;
}();

/// Appends `text` as the character data of a cell's <t>: entities for the
/// markup, _xHHHH_ for what XML cannot hold (control characters, carriage
/// return included, as XML would read it as a line feed; the two
/// noncharacters), and "_" as _x005F_ where it would start an escape.
/// Whether a word of eight bytes holds one that lookedAt marks (or a tab or a line feed).
constexpr bool mayNeedALook(std::uint64_t word) {
  return hasByteBelow(word, 0x20) || hasByte(word, '&') || hasByte(word, '<') || hasByte(word, '>') ||
         hasByte(word, '_') || hasByte(word, 0xEF);
}

/// Where the first byte that lookedAt marks lies, or the size when none does.
inline std::size_t firstLookedAt(std::string_view text) {
  std::size_t i = 0;
  while (i + 8 <= text.size() && !mayNeedALook(wordAt(text, i))) i += 8;
  while (i < text.size() && !lookedAt[static_cast<unsigned char>(text[i])]) ++i;
  return i;
}

inline void appendCellText(std::string& out, std::string_view text) {
  constexpr char hex[] = "0123456789ABCDEF";
  const std::size_t first = firstLookedAt(text);
  if (first == text.size()) {
    out.append(text);
    return;
  }
  // Written through a pointer into room for the longest outcome, seven
  // bytes for each: texts full of escapes would otherwise append a few
  // bytes at a time.
  const std::size_t start = out.size();
  out.resize(start + 7 * text.size());
  char* to = out.data() + start;
  const char* const bytes = text.data();
  const std::size_t size = text.size();
  const auto put = [&to](std::string_view piece) {
    std::memcpy(to, piece.data(), piece.size());
    to += piece.size();
  };
  std::size_t from = 0;  // the bytes from here on are not yet written
  for (std::size_t i = first; i < size; ++i) {
    // Past the words that need nothing, then byte by byte through one that may.
    if (i % 8 == 0) {
      while (i + 8 <= size && !mayNeedALook(wordAt(text, i))) i += 8;
      if (i == size) break;
    }
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (!lookedAt[byte]) continue;
    put(std::string_view(bytes + from, i - from));
    from = i + 1;
    switch (byte) {
      case '&': put("&amp;"); break;
      case '<': put("&lt;"); break;
      case '>': put("&gt;"); break;
      case '_': put(isEscapeAt(text, i) ? "_x005F_" : "_"); break;
      case 0xEF:
        if (isNoncharacterAt(text, i)) {
          put(bytes[i + 2] == '\xBE' ? "_xFFFE_" : "_xFFFF_");
          i += 2;
          from = i + 1;
        } else {
          *to++ = bytes[i];
        }
        break;
      default: {  // a control character
        const char escape[] = {'_', 'x', '0', '0', hex[byte >> 4], hex[byte & 15], '_'};
        put(std::string_view(escape, sizeof escape));
      }
    }
  }
  put(std::string_view(bytes + from, size - from));
  out.resize(static_cast<std::size_t>(to - out.data()));
}

/// Characters of the money text of `cents`, as the CSV shows it.
inline std::size_t moneyWidth(std::int64_t cents) {
  std::size_t width = cents < 0 ? 5 : 4;  // sign, one unit digit, point, two cent digits
  // Through unsigned: -INT64_MIN overflows.
  const auto raw = static_cast<std::uint64_t>(cents);
  for (std::uint64_t units = (cents < 0 ? 0 - raw : raw) / 100; units >= 10; units /= 10) ++width;
  return width;
}

/// Appends `value` in decimal digits.
inline void appendDecimal(std::string& out, std::uint64_t value) {
  char digits[20];
  char* p = digits + sizeof digits;
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  out.append(p, static_cast<std::size_t>(digits + sizeof digits - p));
}

/// The cells of one sheet's rows, appended to a buffer as XML, and the
/// widths their columns need.
class CellWriter {
public:
  explicit CellWriter(std::string& out) : out_(out) {}

  /// Starts row `number` (from 1); its cells follow, left to right.
  void startRow(std::size_t number) {
    row_.clear();
    appendDecimal(row_, number);
    next_ = 0;
    out_.append("<row r=\"").append(row_).append("\">");
  }
  void endRow() { out_.append("</row>"); }

  /// A text cell; an empty text is an empty cell. False, with nothing
  /// written, when the text is longer than a cell holds. A string cell is
  /// never evaluated as a formula, so a leading "=" needs no guard.
  bool text(std::size_t column, std::string_view value, int style = plainStyle) {
    if (value.empty()) return true;
    const TextMeasure m = measure(value);
    if (m.units > cellTextLimit) return false;
    startCell(column, style);
    const bool edges = isSpace(value.front()) || isSpace(value.back());
    out_.append(edges ? " t=\"inlineStr\"><is><t xml:space=\"preserve\">" : " t=\"inlineStr\"><is><t>");
    appendCellText(out_, value);
    out_.append("</t></is></c>");
    widen(column, m.characters);
    return true;
  }

  /// An amount in the money format: a number while a spreadsheet shows
  /// every cent of it, else a text of its money text, so that no amount is
  /// ever shown rounded. Absent is an empty cell, not 0.
  void amount(std::size_t column, std::optional<std::int64_t> cents) {
    if (!cents) return;
    char buffer[moneyBufferSize];
    char* const end = buffer + sizeof buffer;
    const char* start = formatMoney(*cents, end);
    const std::string_view money(start, static_cast<std::size_t>(end - start));
    startCell(column, moneyStyle);
    // The decimal text parses to the double nearest cents / 100.
    if (*cents >= -largestNumberCell && *cents <= largestNumberCell) {
      out_.append("><v>").append(money).append("</v></c>");
    } else {
      out_.append(" t=\"inlineStr\"><is><t>").append(money).append("</t></is></c>");
    }
    widen(column, money.size());
  }

  /// A count: a number cell.
  void count(std::size_t column, std::uint64_t value) {
    startCell(column, plainStyle);
    out_.append("><v>");
    const std::size_t before = out_.size();
    appendDecimal(out_, value);
    widen(column, out_.size() - before);
    out_.append("</v></c>");
  }

  /// The widest value of each column so far, in characters.
  const ColumnWidths& widths() const { return widths_; }

private:
  static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n'; }

  // A cell right after the one before it needs no reference: the sheets are
  // a fifth smaller, and so quicker to deflate.
  void startCell(std::size_t column, int style) {
    out_.append("<c");
    if (column != next_) out_.append(" r=\"").append(1, static_cast<char>('A' + column)).append(row_).append("\"");
    if (style != plainStyle) out_.append(" s=\"").append(1, static_cast<char>('0' + style)).append("\"");
    next_ = column + 1;
  }

  void widen(std::size_t column, std::size_t characters) { widths_[column] = std::max(widths_[column], characters); }

  std::string& out_;
  std::string row_;       // the row's number as text
  std::size_t next_ = 0;  // the column a cell without a reference would be in
  ColumnWidths widths_{};
};

}  // namespace ERAReport::detail
