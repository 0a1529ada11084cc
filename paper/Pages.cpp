#include "paper/Pages.h"

#include <algorithm>
#include <cmath>

#include "paper/TextWidth.h"

namespace Paper::detail {

namespace {

// The head line: the payer, the trace and the page number, at these columns.
constexpr std::size_t traceAt = 52;
constexpr std::size_t pageAt = 80;

Row headRow(const PageHead& head, std::string number) {
  Row row;
  row.cells.push_back(left(0, traceAt - 2, head.payer));
  row.cells.push_back(left(traceAt, pageAt - traceAt - 2, head.trace));
  row.cells.push_back(right(pageAt, gridColumns - pageAt, std::move(number)));
  return row;
}

std::string pageNumber(std::size_t page, std::size_t total) {
  return "Page " + std::to_string(page) + " of " + std::to_string(total);
}

}  // namespace

Pager::Pager(const LayoutOptions& options, std::size_t total, const std::function<bool(Page&&)>* sink,
             std::size_t before)
    : options_(options), total_(total), sink_(sink), before_(before), pages_(before) {
  const PageGeometry& g = options_.geometry;
  const double usable = std::max(0.0, g.width - 2 * g.margin);
  columns_ = std::max<std::size_t>(20, static_cast<std::size_t>(std::floor(usable / g.advance)));
  columns_ = std::min(columns_, gridColumns);
  // A page too small for its head and footer still holds a line of body.
  pageLines_ = std::max<std::size_t>(
      5, static_cast<std::size_t>(std::max(0.0, std::floor((g.height - 2 * g.margin) / g.lineHeight))));
}

std::size_t Pager::scaled(std::size_t column) const { return column * columns_ / gridColumns; }

void Pager::compose(const Row& row, std::vector<Line>& out) const {
  std::vector<std::vector<std::string>> wrapped;
  wrapped.reserve(row.cells.size());
  std::size_t height = 1;
  for (const Cell& cell : row.cells) {
    const std::size_t width = std::max<std::size_t>(1, scaled(cell.start + cell.width) - scaled(cell.start));
    wrapped.push_back(wrapText(cell.text, width));
    height = std::max(height, wrapped.back().size());
  }
  for (std::size_t j = 0; j < height; ++j) {
    Line line;
    line.bold = row.bold;
    line.ruleAbove = row.ruleAbove && j == 0;
    std::size_t at = 0;
    for (std::size_t c = 0; c < row.cells.size(); ++c) {
      if (j >= wrapped[c].size() || wrapped[c][j].empty()) continue;
      const Cell& cell = row.cells[c];
      const std::string& piece = wrapped[c][j];
      const std::size_t start = scaled(cell.start);
      const std::size_t end = std::max(start + 1, scaled(cell.start + cell.width));
      const std::size_t width = textWidth(piece);
      std::size_t position = cell.align == Align::left ? start : end - std::min(width, end - start);
      // Columns never overlap, but keep words apart should a narrow page squeeze them.
      if (at != 0 && position <= at) position = at + 1;
      line.text.append(position - at, ' ');
      line.text += piece;
      at = position + width;
    }
    out.push_back(std::move(line));
  }
}

void Pager::startPayment(PageHead head) {
  if (open_) emit();
  open_ = false;
  head_ = std::move(head);
  // The head wraps as a row does; the page number is as wide on every page.
  std::vector<Line> lines;
  compose(headRow(head_, pageNumber(total_, total_)), lines);
  headLines_ = lines.size();
  // Under the head, a blank line; over the footer, another.
  const std::size_t fixed = headLines_ + 3;
  bodyLines_ = pageLines_ > fixed ? pageLines_ - fixed : 1;
}

void Pager::newPage() {
  if (open_) emit();
  open_ = true;
}

void Pager::continuePage(const Block& block, const Table& table) {
  newPage();
  if (stopped_) return;
  if (!block.continued.empty()) body_.push_back({block.continued, true, false});
  if (table.begun) body_.insert(body_.end(), table.head.begin(), table.head.end());
}

void Pager::place(Block& block) {
  if (stopped_) return;
  if (!open_) newPage();
  const bool gap = block.gapBefore && !body_.empty();
  Table table;
  Row row;
  if (block.rows->leastRows() > bodyLines_) {
    // More rows than a page has lines: placed row by row as they are made.
    std::vector<Line> lines;
    for (bool first = true; !stopped_ && block.rows->next(row); first = false) {
      lines.clear();
      compose(row, lines);
      if (first) startLong(lines.size(), gap);
      placeRow(block, lines, row.headsTable, table);
    }
    return;
  }
  std::vector<Line> lines;
  std::vector<std::size_t> rowEnds;
  std::vector<bool> heads;
  while (block.rows->next(row)) {
    compose(row, lines);
    rowEnds.push_back(lines.size());
    heads.push_back(row.headsTable);
  }
  if (lines.size() + (gap ? 1 : 0) <= remaining() || (lines.size() <= bodyLines_ && body_.empty())) {
    if (gap) body_.push_back({});
    body_.insert(body_.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    return;
  }
  if (lines.size() <= bodyLines_) {
    newPage();
    if (stopped_) return;
    body_.insert(body_.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    return;
  }
  // Longer than a page: it starts here when its first row fits, and runs on.
  startLong(rowEnds.empty() ? 0 : rowEnds.front(), gap);
  std::size_t first = 0;
  std::vector<Line> rowLines;
  for (std::size_t r = 0; r < rowEnds.size() && !stopped_; ++r) {
    rowLines.assign(std::make_move_iterator(lines.begin() + static_cast<std::ptrdiff_t>(first)),
                    std::make_move_iterator(lines.begin() + static_cast<std::ptrdiff_t>(rowEnds[r])));
    placeRow(block, rowLines, heads[r], table);
    first = rowEnds[r];
  }
}

void Pager::startLong(std::size_t firstRowLines, bool gap) {
  if (firstRowLines + (gap ? 1 : 0) > remaining()) {
    newPage();
  } else if (gap) {
    body_.push_back({});
  }
}

void Pager::placeRow(const Block& block, std::vector<Line>& lines, bool headsTable, Table& table) {
  if (headsTable) {
    table.head = lines;
    for (Line& line : table.head) line.ruleAbove = false;
  }
  const std::size_t opening = (block.continued.empty() ? 0 : 1) + (table.begun ? table.head.size() : 0);
  // A row moves whole to the next page when it fits there.
  if (lines.size() > remaining() && lines.size() + opening <= bodyLines_) continuePage(block, table);
  for (Line& line : lines) {
    if (stopped_) return;
    if (remaining() == 0) continuePage(block, table);
    body_.push_back(std::move(line));
  }
  table.begun = !table.head.empty();
}

void Pager::emit() {
  ++pages_;
  if (sink_ == nullptr || stopped_) {
    body_.clear();
    return;
  }
  const PageGeometry& g = options_.geometry;
  Page page;
  const double x = g.margin;
  const double end = g.margin + static_cast<double>(columns_) * g.advance;
  double top = g.margin;
  std::vector<Line> head;
  compose(headRow(head_, pageNumber(pages_, total_)), head);
  for (Line& line : head) {
    page.runs.push_back({x, top + g.ascent, std::move(line.text), false});
    top += g.lineHeight;
  }
  page.rules.push_back({x, top + 1, end, top + 1});
  top += g.lineHeight;
  for (std::size_t i = 0; i < body_.size(); ++i) {
    Line& line = body_[i];
    // Drawn in the blank line before it, clear of both texts; under the head's rule, none.
    if (line.ruleAbove && i > 0) {
      const double y = top - 0.45 * g.lineHeight;
      page.rules.push_back({x, y, end, y});
    }
    if (!line.text.empty()) page.runs.push_back({x, top + g.ascent, std::move(line.text), line.bold});
    top += g.lineHeight;
  }
  body_.clear();
  // The footer sits on the page's last line, whatever the body holds.
  const double footer = g.margin + static_cast<double>(pageLines_ - 1) * g.lineHeight;
  page.rules.push_back({x, footer - 1, end, footer - 1});
  Row foot;
  foot.cells.push_back(left(0, 40, "Quillfen"));
  foot.cells.push_back(right(40, gridColumns - 40, options_.made));
  std::vector<Line> footLines;
  compose(foot, footLines);
  if (!footLines.empty()) page.runs.push_back({x, footer + g.ascent, std::move(footLines.front().text), false});
  if (!(*sink_)(std::move(page))) stopped_ = true;
}

LayoutEnd Pager::finish() {
  // Nothing to print still makes a page, headed and numbered.
  if ((open_ || pages_ == before_) && !stopped_) emit();
  open_ = false;
  return {pages_ - before_, stopped_};
}

}  // namespace Paper::detail
