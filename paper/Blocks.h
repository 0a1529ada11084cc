#pragma once

// What the block makers hand the page breaker: rows of cells on a grid of
// characters, each cell a column's text, wrapped there to the column's width.
// The makers (PaymentHeader, ClaimBlock, ServiceTable, PaymentTotals) say
// what a block holds; Pages.cpp alone decides where it goes.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace Paper::detail {

/// Columns are given on a line of this many characters; a narrower page
/// narrows them in proportion.
inline constexpr std::size_t gridColumns = 108;

enum class Align { left, right };

/// One column's text: characters [start, start + width) of the grid.
struct Cell {
  std::size_t start = 0;
  std::size_t width = 0;
  std::string text;
  Align align = Align::left;
};

struct Row {
  std::vector<Cell> cells;
  bool bold = false;
  bool ruleAbove = false;
};

/// Rows that stay on one page when they fit on one.
struct Block {
  std::vector<Row> rows;
  /// The first line of the block on each page after its first, e.g. "Claim 3 (continued)".
  std::string continued;
  /// The row that heads a table, repeated under `continued` once the table has begun.
  std::size_t tableHead = std::numeric_limits<std::size_t>::max();
  /// A blank line before the block, unless it starts a page.
  bool gapBefore = true;
};

inline Cell left(std::size_t start, std::size_t width, std::string text) {
  return {start, width, std::move(text), Align::left};
}
inline Cell right(std::size_t start, std::size_t width, std::string text) {
  return {start, width, std::move(text), Align::right};
}

/// The money text with its dollar sign, as every amount on paper shows.
std::string dollars(std::int64_t cents);

}  // namespace Paper::detail
