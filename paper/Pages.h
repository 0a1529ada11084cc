#pragma once

// Page breaking: blocks of rows go onto pages of lines under each page's
// head line and over its footer. A block that fits on the page stays whole
// there; one that does not starts a fresh page; one longer than a page runs
// on, each later page opening with its "(continued)" line. A row wraps
// within its columns and is split only when taller than a page.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "paper/BlockMakers.h"
#include "paper/Layout.h"

namespace Paper::detail {

class Pager {
public:
  /// Hands pages numbered of `total` to `sink`, the first after `before`;
  /// without a sink, only counts them.
  Pager(const LayoutOptions& options, std::size_t total, const std::function<bool(Page&&)>* sink,
        std::size_t before = 0);

  /// Ends the page in progress: what follows goes on pages headed by `head`.
  void startPayment(PageHead head);
  /// Places the block's rows, taking them from its source.
  void place(Block& block);
  /// Hands on the last page; counts the pages after `before`.
  LayoutEnd finish();
  bool stopped() const { return stopped_; }

private:
  struct Line {
    std::string text;
    bool bold = false;
    bool ruleAbove = false;
  };

  /// The row's cells wrapped in their columns and laid side by side, line by line.
  void compose(const Row& row, std::vector<Line>& out) const;
  std::size_t scaled(std::size_t column) const;
  std::size_t remaining() const { return body_.size() < bodyLines_ ? bodyLines_ - body_.size() : 0; }
  void newPage();
  // The head of the table a block runs through, once placed.
  struct Table {
    std::vector<Line> head;
    bool begun = false;  // its head has been placed: later pages repeat it
  };
  void continuePage(const Block& block, const Table& table);
  /// Starts a block longer than a page: here when its first row fits, else on a fresh page.
  void startLong(std::size_t firstRowLines, bool gap);
  /// Places a row of a block that runs on, continuing it on as many pages as it takes.
  void placeRow(const Block& block, std::vector<Line>& lines, bool headsTable, Table& table);
  void emit();

  LayoutOptions options_;
  std::size_t total_;
  const std::function<bool(Page&&)>* sink_;
  std::size_t columns_ = gridColumns;
  std::size_t pageLines_ = 0;  // from the top margin to the bottom one
  PageHead head_;
  std::size_t headLines_ = 1;
  std::size_t bodyLines_ = 1;
  std::vector<Line> body_;
  bool open_ = false;
  std::size_t before_ = 0;
  std::size_t pages_ = 0;  // with those before
  bool stopped_ = false;
};

}  // namespace Paper::detail
