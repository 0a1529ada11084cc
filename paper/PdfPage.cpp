/*
 * Draws one page as PDF operators: first its rules as stroked lines, then its text runs inside a
 * single BT/ET block. Each run is decoded from UTF-8, turned into two-byte codes by codeOf and
 * written as hex strings in a TJ array. fontWidth and widthScale split the advance into a whole
 * glyph width and a Tz percentage, and long gaps are measured in that same width, so the text
 * after them stays on the grid.
 */
#include "paper/PdfPage.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "paper/PdfDocument.h"

namespace Paper::detail {

namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

void appendCode(std::string& out, char32_t code) {
  const char digits[4] = {hexDigits[(code >> 12) & 0xF], hexDigits[(code >> 8) & 0xF], hexDigits[(code >> 4) & 0xF],
                          hexDigits[code & 0xF]};
  out.append(digits, 4);
}

// The next character of UTF-8 `text` at `i`, moving `i` past it; a broken
// sequence reads as U+FFFD.
char32_t nextCharacter(std::string_view text, std::size_t& i) {
  const auto byte = static_cast<unsigned char>(text[i++]);
  if (byte < 0x80) return byte;
  int more = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : -1;
  if (more < 0) return U'\uFFFD';
  char32_t c = byte & (0x3Fu >> more);
  for (; more > 0; --more) {
    // The byte that breaks a sequence is not consumed, so it is read again as the start of the
    // next character.
    if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0u) != 0x80u) return U'\uFFFD';
    c = (c << 6) | (static_cast<unsigned char>(text[i++]) & 0x3Fu);
  }
  return c;
}

// One line as a TJ array: a lone space is a glyph, so the text reads back
// with it; a longer gap moves on instead of drawing blanks.
void appendLine(std::string& out, std::string_view text, const PageFont& font) {
  const double width = fontWidth(font);  // one character, in the font's units, scaled
  out += '[';
  bool open = false;
  std::size_t spaces = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t code = codeOf(nextCharacter(text, i));
    if (code == U' ') {
      ++spaces;
      continue;
    }
    // Spaces are written only once another character follows, so those at the end of a line leave
    // nothing.
    if (spaces == 1) {
      if (!open) out += '<';
      open = true;
      appendCode(out, U' ');
    } else if (spaces > 1) {
      if (open) out += '>';
      open = false;
      // A negative TJ number moves right: 3 spaces at width 600 give -1800.
      appendNumber(out, -width * static_cast<double>(spaces), 1);
    }
    spaces = 0;
    if (!open) out += '<';
    open = true;
    appendCode(out, code);
  }
  if (open) out += '>';
  out += "] TJ\n";
}

}  // namespace

// The minimum of 1 keeps widthScale from dividing by zero.
int fontWidth(const PageFont& font) {
  return std::max(1, static_cast<int>(std::lround(font.advance / font.points * 1000)));
}

double widthScale(const PageFont& font) { return font.advance / font.points * 1000 / fontWidth(font) * 100; }

char32_t codeOf(char32_t character) {
  if (character < 0x20 || character == 0x7F) return U' ';
  if (character > 0xFFFF || (character >= 0xD800 && character <= 0xDFFF)) return U'\uFFFD';
  return character;
}

void pageContent(const Page& page, const PageFont& font, double height, std::string& out) {
  out.clear();
  out.reserve(page.runs.size() * 320 + page.rules.size() * 40 + 64);
  if (!page.rules.empty()) out += "0.5 w\n";
  for (const Rule& rule : page.rules) {
    appendNumber(out, rule.x1);
    out += ' ';
    appendNumber(out, height - rule.y1);
    out += " m ";
    appendNumber(out, rule.x2);
    out += ' ';
    appendNumber(out, height - rule.y2);
    out += " l S\n";
  }
  if (page.runs.empty()) return;
  out += "BT\n";
  const double scale = widthScale(font);
  if (std::fabs(scale - 100) > 1e-6) {
    appendNumber(out, scale, 4);
    out += " Tz\n";
  }
  // Matches neither face, so the first run selects its font before any text is shown.
  int current = 0;
  for (const TextRun& run : page.runs) {
    const int face = run.bold ? 2 : 1;
    if (face != current) {
      out += face == 2 ? "/F2 " : "/F1 ";
      appendNumber(out, font.points);
      out += " Tf\n";
      current = face;
    }
    // Tm replaces the whole text matrix, so a run's place does not depend on the run before it.
    out += "1 0 0 1 ";
    appendNumber(out, run.x);
    out += ' ';
    appendNumber(out, height - run.y);
    out += " Tm ";
    appendLine(out, run.text, font);
  }
  out += "ET\n";
}

}  // namespace Paper::detail
