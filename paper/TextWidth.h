#pragma once

// How wide a text is on the grid, and how it wraps within a column. The font
// gives every character the same advance, so a text's width is its count of
// characters; a character here is a Unicode code point of UTF-8 text.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Paper::detail {

/// Counts the characters of UTF-8 `text`.
std::size_t textWidth(std::string_view text);

/// Breaks `text` into lines of at most `width` characters (`width` > 0):
/// at spaces where a word fits, inside a word longer than a line. Control
/// characters print as spaces. The empty text is one empty line.
std::vector<std::string> wrapText(std::string_view text, std::size_t width);

}  // namespace Paper::detail
