#pragma once

// What the block makers hand the page breaker: rows of cells on a grid of
// characters, each cell a column's text, wrapped there to the column's width.
// The makers (PaymentHeader, ClaimBlock, ServiceTable, PaymentTotals) say
// what a block holds; Pages.cpp alone decides where it goes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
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
  bool headsTable = false;  // repeated under the block's "(continued)" line once passed
};

/// The rows of a block, made one at a time: a claim of a million service
/// lines is never held whole.
class RowSource {
public:
  virtual ~RowSource() = default;
  /// Makes the next row into `row`; false after the last.
  virtual bool next(Row& row) = 0;
  /// Counts the rows there are at least: a block of more rows than a page
  /// has lines is placed as it is made, never held.
  virtual std::size_t leastRows() const = 0;
};

/// Rows made beforehand, for the blocks that are always small.
class RowList final : public RowSource {
public:
  explicit RowList(std::vector<Row> rows) : rows_(std::move(rows)) {}
  bool next(Row& row) override {
    if (at_ == rows_.size()) return false;
    row = std::move(rows_[at_++]);
    return true;
  }
  std::size_t leastRows() const override { return rows_.size() - at_; }

private:
  std::vector<Row> rows_;
  std::size_t at_ = 0;
};

/// Rows made a few at a time, as the page breaker takes them: `refill`
/// makes the next few into `pending_`.
class RefilledRows : public RowSource {
public:
  bool next(Row& row) final {
    while (at_ == pending_.size()) {
      pending_.clear();
      at_ = 0;
      if (!refill()) return false;
    }
    row = std::move(pending_[at_++]);
    return true;
  }

protected:
  /// Makes the next few rows into pending_; false once all are made.
  virtual bool refill() = 0;

  std::vector<Row> pending_;

private:
  std::size_t at_ = 0;
};

/// Rows that stay on one page when they fit on one.
struct Block {
  std::unique_ptr<RowSource> rows;
  /// The first line of the block on each page after its first, e.g. "Claim 3 (continued)".
  std::string continued;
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
