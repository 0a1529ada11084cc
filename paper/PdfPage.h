#pragma once

// A laid-out page as a PDF content stream. Its texts are written in codes
// that are their characters' Unicode values (two bytes each, the font's
// CIDs), so the fonts map them to glyphs and back to text once, not per page.

#include <string>

#include "paper/Layout.h"

namespace Paper::detail {

/// What the page's texts are drawn with: /F1 regular and /F2 bold at
/// `points`, each character `advance` points on from the one before.
struct PageFont {
  double points = 8;
  double advance = 4.8;
};

/// A character's width in the font's thousandths, whole (as readers take
/// it), and the horizontal scale that makes it the advance exactly.
int fontWidth(const PageFont& font);
double widthScale(const PageFont& font);

/// The code a character is written in: its Unicode value, or U+FFFD for one
/// beyond two bytes; controls are drawn as spaces.
char32_t codeOf(char32_t character);

/// The page's rules, then its texts, in PDF's coordinates (from the bottom
/// left), on a page `height` points high, in place of what `out` held; a
/// thread keeps one `out` for all its pages, so its room is made once.
void pageContent(const Page& page, const PageFont& font, double height, std::string& out);

}  // namespace Paper::detail
