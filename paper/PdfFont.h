#pragma once

// The font embedded in the PDF: its TrueType program whole, drawn as a
// composite font whose codes are the characters' Unicode values (PdfPage.h);
// a map from each code to its glyph draws them and one shared map back to
// Unicode lets the text be read out, even of a character the font lacks.

#include <cstdint>
#include <string>
#include <vector>

#include "paper/PdfDocument.h"
#include "paper/PdfPage.h"

class QRawFont;

namespace Paper::detail {

struct EmbeddedFont {
  std::string name;  // the font's PostScript name
  std::string program;  // a TrueType file of the tables that draw it
  std::vector<std::uint16_t> glyphs;  // by two-byte code; 0, the missing glyph, for none
  double unitsPerEm = 2048;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  double ascent = 0, descent = 0, capHeight = 0;
};

/// The font behind `font`, read through Qt; an empty program when its
/// tables cannot be read.
EmbeddedFont embeddedFont(const QRawFont& font);

/// The objects one font takes, numbered from its first.
constexpr int fontObjects = 5;

/// Adds the font's objects numbered `first` to `first + fontObjects - 1`,
/// the first the font the pages name; `toUnicode` is the shared map's number.
void addFont(const EmbeddedFont& font, int first, int toUnicode, const PageFont& page, Deflater& deflater,
             PdfBytes& out);

/// Adds the map from every code back to its character.
void addToUnicode(int number, Deflater& deflater, PdfBytes& out);

}  // namespace Paper::detail
