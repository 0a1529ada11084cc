/*
 * Converts between places in the column, given as entry, line and offset, and single offsets into
 * its whole text. offsetOf() and positionOf() are the two directions, and the other methods build
 * on them to answer for text, lines, selection, caret and boxes on screen. Both rest on the
 * column's running starts, which they extend as needed. Offsets are 64-bit inside and are clamped
 * to int on the way out.
 */
#include <QAccessible>
#include <QScrollBar>
#include <climits>

#include "views/DetailsColumn.h"

// The column's text in offsets, as assistive technology reads it. The
// offsets are counted only when first asked for, never on an update.

using namespace detailsColumn;

std::int64_t DetailsView::offsetOf(const Position& position) const {
  Column& c = *d_;
  if (position.entry >= c.entries()) return c.count();
  std::int64_t offset = c.startOf(position.entry);
  const std::vector<DetailItem> items = c.items(position.entry);
  for (std::size_t k = 0; k < items.size() && k <= position.line; ++k) {
    if (items[k].kind == DetailItem::Kind::separator) continue;
    // Lines before the position add their length and one line break, and its own line adds the
    // offset. In an entry starting at 10 with the lines "abc" and "de", offset 1 on the second
    // line gives 10 + 4 + 1 = 15.
    offset += k < position.line ? itemText(items[k].text).size() + 1 : position.offset;
  }
  return std::min(offset, c.count());
}

DetailsView::Position DetailsView::positionOf(std::int64_t offset) const {
  Column& c = *d_;
  // Calling count() here also fills starts for all entries, so it must come before the iterators
  // below are taken.
  offset = std::clamp<std::int64_t>(offset, 0, c.count());
  // The last entry starting at or before `offset`: an entry of separators
  // starts where the next one does, so it is never the one found.
  const auto first = c.starts.begin();
  // The total stored after the last entry is left out of the search. With starts 0, 5, 5 and
  // offset 5, the third entry is found.
  const auto found = std::upper_bound(first, first + static_cast<std::ptrdiff_t>(c.entries()), offset);
  const std::size_t entry = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, found - first - 1));
  std::int64_t within = offset - c.starts[entry];
  const std::vector<DetailItem> items = c.items(entry);
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (items[k].kind == DetailItem::Kind::separator) continue;
    const std::int64_t length = itemText(items[k].text).size();
    // An offset equal to the length is the end of this line, before its break: in "abc" 3 still
    // belongs here, and 4 is the start of the next line.
    if (within <= length) return {entry, k, static_cast<int>(within)};
    within -= length + 1;
  }
  return c.end();
}

int DetailsView::characterCount() const { return clampedInt(d_->count()); }

QString DetailsView::textRange(int start, int end) const {
  if (end <= start) return {};
  return textBetween(positionOf(start), positionOf(end));
}

// The end leaves out the line break, so an empty line gives an empty range.
std::pair<int, int> DetailsView::lineRange(int offset) const {
  const Position at = positionOf(offset);
  const int start = clampedInt(offsetOf({at.entry, at.line, 0}));
  return {start, start + static_cast<int>(d_->lineText(at.entry, at.line).size())};
}

std::pair<int, int> DetailsView::selectionRange() const {
  const auto [from, to] = d_->selection();
  return {clampedInt(offsetOf(from)), clampedInt(offsetOf(to))};
}

int DetailsView::cursorOffset() const { return clampedInt(offsetOf(d_->cursor)); }

DetailItem DetailsView::lineItem(int offset) const {
  const Position at = positionOf(offset);
  std::vector<DetailItem> items = d_->items(at.entry);
  if (at.line >= items.size()) return {};
  return std::move(items[at.line]);
}

void DetailsView::setSelectionRange(int anchor, int cursor) {
  d_->anchor = positionOf(anchor);
  d_->cursor = positionOf(cursor);
  ensureVisible(d_->cursor);
  selectionChanged();
}

QRect DetailsView::boxOf(const Position& at) {
  Column& c = *d_;
  layoutVisible();
  // In viewport coordinates, the top of the entry with its gap, which is why gapAbove() is added
  // again further down.
  const std::int64_t entryTop = padding + c.heights.top(at.entry) - verticalScrollBar()->value();
  if (entryTop > viewport()->height() || entryTop + c.heights.at(at.entry) < 0) return {};
  bool changed = false;
  const Column::Entry& laidOut = c.lay(at.entry, changed);
  if (changed) updateScrollRange();
  // A separator has no layout, hence no box.
  if (at.line >= laidOut.lines.size() || !laidOut.lines[at.line].layout) return {};
  const Column::Line& line = laidOut.lines[at.line];
  const QTextLine textLine = line.layout->lineForTextPosition(at.offset);
  if (!textLine.isValid()) return {};
  const qreal x = textLine.cursorToX(at.offset);
  const bool lastOnLine = at.offset >= textLine.textStart() + textLine.textLength();
  // Past the last character there is no next caret place to measure to, so an average character's
  // width is used.
  const qreal width = lastOnLine ? QFontMetricsF(line.layout->font()).averageCharWidth()
                                 : textLine.cursorToX(at.offset + 1) - x;
  const qreal top = static_cast<qreal>(entryTop + c.gapAbove(at.entry)) + line.top + textLine.y();
  return QRectF(padding + line.indent + x, top, std::max<qreal>(1, width), textLine.height()).toAlignedRect();
}

int DetailsView::offsetAt(QPoint point) {
  if (!viewport()->rect().contains(point)) return -1;
  return clampedInt(offsetOf(positionAt(point)));
}

void DetailsView::scrollToOffset(int offset) { ensureVisible(positionOf(offset)); }

// Reports all text from the changed entry to the end as replaced. It must run after the new
// content is set and the outdated starts are forgotten, with oldCount taken before.
void DetailsView::announceTextChange(std::size_t firstEntry, std::int64_t oldCount) {
  // A hidden column is read afresh when shown, so only a shown one reports.
  if (!QAccessible::isActive() || !isVisible()) return;
  Column& c = *d_;
  // A claim's part begins at the line break after the reconciliation part.
  const std::int64_t changed = firstEntry == 0 ? 0 : std::max<std::int64_t>(0, c.startOf(firstEntry) - 1);
  // Only the length of the old text is known here, so blanks fill it: with oldCount 100 and a
  // change at 39, there are 61.
  const QString removed(static_cast<qsizetype>(std::max<std::int64_t>(0, oldCount - changed)), QLatin1Char(' '));
  const QString inserted = textRange(clampedInt(changed), clampedInt(c.count()));
  if (removed.isEmpty() && inserted.isEmpty()) return;
  QAccessibleTextUpdateEvent event(this, clampedInt(changed), removed, inserted);
  QAccessible::updateAccessibility(&event);
}
