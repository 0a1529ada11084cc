/*
 * Keeps a caret and an anchor in the details column, and the text between them is the selection. A
 * position is an entry, a line within it and an offset into that line's text. The Column methods
 * only work out one position from another, while the view's handlers store the results and then
 * call selectionChanged(), which repaints and tells assistive technology. Mouse points become
 * positions through positionAt(), which lays out the entry it hits, so scrolling has to come
 * before the lookup.
 */
#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimerEvent>

#include "views/DetailsColumn.h"

// The caret and the selection: where the keys and the mouse take them, and
// the text they select.

using namespace detailsColumn;

namespace {

// An index outside the text is no word character, so the loops that walk over a word stop at
// either end without a bounds check of their own.
bool inWord(const QString& text, int i) { return i >= 0 && i < text.size() && text[i].isLetterOrNumber(); }

}  // namespace

// Needs at least one entry, and at least one line in the last one, as both counts are unsigned and
// have 1 taken off.
DetailsView::Position DetailsView::Column::end() const {
  const std::size_t last = entries() - 1;
  const std::size_t line = linesOf(last) - 1;
  return {last, line, static_cast<int>(lineText(last, line).size())};
}

// Gives back `p` itself, offset included, when no line follows; textLine() recognises the end of
// the column by that.
DetailsView::Position DetailsView::Column::nextLine(const Position& p) const {
  if (p.line + 1 < linesOf(p.entry)) return {p.entry, p.line + 1, 0};
  if (p.entry + 1 < entries()) return {p.entry + 1, 0, 0};
  return p;
}

// Lands at offset 0 of the line above, as nextLine() does below; a caller that wants that line's
// end adds lineEnd().
DetailsView::Position DetailsView::Column::previousLine(const Position& p) const {
  if (p.line > 0) return {p.entry, p.line - 1, 0};
  if (p.entry > 0) return {p.entry - 1, linesOf(p.entry - 1) - 1, 0};
  return p;
}

DetailsView::Position DetailsView::Column::lineEnd(Position p) const {
  p.offset = static_cast<int>(lineText(p.entry, p.line).size());
  return p;
}

bool DetailsView::Column::isSeparator(const Position& p) const {
  const std::vector<DetailItem> all = items(p.entry);
  return p.line < all.size() && all[p.line].kind == DetailItem::Kind::separator;
}

DetailsView::Position DetailsView::Column::textLine(const Position& p,
                                                    Position (Column::*step)(const Position&) const) const {
  Position at = (this->*step)(p);
  while (at != p && isSeparator(at)) {
    const Position further = (this->*step)(at);
    if (further == at) return p;
    at = further;
  }
  return at;
}

// The break between two lines counts as one step: in a line of 3 characters, offset 3 leads to
// offset 0 of the next text line.
DetailsView::Position DetailsView::Column::charAfter(Position p) const {
  if (p.offset < static_cast<int>(lineText(p.entry, p.line).size())) {
    ++p.offset;
    return p;
  }
  return textLineBelow(p);
}

DetailsView::Position DetailsView::Column::charBefore(Position p) const {
  if (p.offset > 0) {
    --p.offset;
    return p;
  }
  const Position above = textLineAbove(p);
  // On the first text line there is nothing above, so the caret stays at offset 0.
  return above == p ? p : lineEnd(above);
}

// Moves by whole lines of the column, however many rows a line wraps into. The offset is cut to
// the new line's length and not remembered: from offset 12 onto a line of 5 characters the caret
// lands at 5, and the next move starts from 5.
DetailsView::Position DetailsView::Column::below(const Position& p) const {
  Position next = textLineBelow(p);
  if (next == p) return end();
  next.offset = std::min(p.offset, static_cast<int>(lineText(next.entry, next.line).size()));
  return next;
}

DetailsView::Position DetailsView::Column::above(const Position& p) const {
  Position previous = textLineAbove(p);
  if (previous == p) return start();
  previous.offset = std::min(p.offset, static_cast<int>(lineText(previous.entry, previous.line).size()));
  return previous;
}

// Passes the rest of the word, then everything up to the next one. In "Paid 12.50" the stops from
// 0 are 5 and then 8, as the point is no word character.
DetailsView::Position DetailsView::Column::wordAfter(Position p) const {
  const QString text = lineText(p.entry, p.line);
  if (p.offset >= text.size()) return charAfter(p);
  while (inWord(text, p.offset)) ++p.offset;
  while (p.offset < text.size() && !inWord(text, p.offset)) ++p.offset;
  return p;
}

// The mirror of wordAfter(), ending at a word's start: in "Paid 12.50" the stops from 10 are 8, 5
// and 0. At offset 0 it only crosses to the end of the text line above.
DetailsView::Position DetailsView::Column::wordBefore(Position p) const {
  if (p.offset == 0) return charBefore(p);
  const QString text = lineText(p.entry, p.line);
  while (p.offset > 0 && !inWord(text, p.offset - 1)) --p.offset;
  while (inWord(text, p.offset - 1)) --p.offset;
  return p;
}

// Takes a point in the viewport and answers with a position for any point: above the content it is
// the start, below it the end. The sum is made in 64 bits, like the heights it is compared with.
DetailsView::Position DetailsView::positionAt(QPoint point) {
  Column& c = *d_;
  const std::int64_t y = static_cast<std::int64_t>(verticalScrollBar()->value()) + point.y() - padding;
  if (y < 0) return c.start();
  if (y >= c.heights.total()) return c.end();
  const std::size_t entry = c.heights.find(y);
  bool changed = false;
  const Column::Entry& laidOut = c.lay(entry, changed);
  // Laying out the entry can change the column's measurements, and the scroll bar has to follow
  // them.
  if (changed) updateScrollRange();
  const qreal within = static_cast<qreal>(y - c.heights.top(entry) - c.gapAbove(entry));
  // The point is in the gap above the entry, which counts as the start of its first line.
  if (within < 0) return {entry, 0, 0};
  std::size_t k = 0;
  while (k + 1 < laidOut.lines.size() && laidOut.lines[k + 1].top <= within) ++k;
  const Column::Line& line = laidOut.lines[k];
  if (!line.layout) return {entry, k, 0};
  const qreal lineY = within - line.top;
  // Starts from the last wrapped row, which stays chosen when the point is below them all;
  // otherwise the first row whose bottom is below the point wins.
  QTextLine textLine = line.layout->lineAt(line.layout->lineCount() - 1);
  for (int i = 0; i < line.layout->lineCount(); ++i) {
    const QTextLine candidate = line.layout->lineAt(i);
    if (lineY < candidate.y() + candidate.height()) {
      textLine = candidate;
      break;
    }
  }
  const qreal x = point.x() - padding - line.indent;
  return {entry, k, textLine.xToCursor(x, QTextLine::CursorBetweenCharacters)};
}

// The test for the keyboard: the caret may be anywhere on the line, whereas onLink() wants the
// mouse on the words.
bool DetailsView::onLinkLine(const Position& at) const {
  const std::vector<DetailItem> items = d_->items(at.entry);
  return at.line < items.size() && items[at.line].link;
}

// positionAt() answers with a near position even for a point beside the text, so the point is
// measured again here against the line's own height and width.
bool DetailsView::onLink(QPoint point) {
  const Position at = positionAt(point);
  Column& c = *d_;
  bool changed = false;
  const Column::Entry& laidOut = c.lay(at.entry, changed);
  if (at.line >= laidOut.lines.size()) return false;
  const Column::Line& line = laidOut.lines[at.line];
  if (!line.link || !line.layout || line.layout->lineCount() == 0) return false;
  // On the words, not anywhere in the row: the rest of it selects as text does.
  const std::int64_t y = static_cast<std::int64_t>(verticalScrollBar()->value()) + point.y() - padding;
  const qreal within = static_cast<qreal>(y - c.heights.top(at.entry) - c.gapAbove(at.entry)) - line.top;
  const qreal x = point.x() - padding - line.indent;
  return within >= 0 && within < line.height && x >= 0 && x < line.layout->lineAt(0).naturalTextWidth();
}

bool DetailsView::hasSelection() const { return d_->anchor != d_->cursor; }

QString DetailsView::selectedText() const {
  const auto [from, to] = d_->selection();
  return textBetween(from, to);
}

QString DetailsView::toPlainText() const { return textBetween(d_->start(), d_->end()); }

// `from` must not come after `to`. Offsets cut only the first and the last line, and separators
// are left out. From offset 3 of "Alpha" to offset 2 of "Beta" on the next line gives "ha", a
// newline and "Be".
QString DetailsView::textBetween(const Position& from, const Position& to) const {
  const Column& c = *d_;
  if (from == to) return {};
  QString text;
  bool first = true;
  for (std::size_t entry = from.entry; entry <= to.entry && entry < c.entries(); ++entry) {
    const std::vector<DetailItem> items = c.items(entry);
    for (std::size_t k = 0; k < items.size(); ++k) {
      // Pairs compare by entry first and by line second, so this skips lines only in the first
      // entry, and the break below acts only in the last.
      if (std::pair(entry, k) < std::pair(from.entry, from.line)) continue;
      if (std::pair(entry, k) > std::pair(to.entry, to.line)) break;
      if (items[k].kind == DetailItem::Kind::separator) continue;
      const QString line = itemText(items[k].text);
      const int start = entry == from.entry && k == from.line ? from.offset : 0;
      const int end = entry == to.entry && k == to.line ? to.offset : static_cast<int>(line.size());
      // A flag and not a test for empty text: a selection that starts at the end of a line takes
      // nothing from it, yet its line break belongs to the result.
      if (!first) text += QLatin1Char('\n');
      first = false;
      // The length is kept from going negative because mid() takes -1 to mean the whole rest of
      // the string.
      text += line.mid(start, std::max(0, end - start));
    }
  }
  // Breaks inside one item become newlines as well, one character for one, so the length of the
  // text stays the same.
  text.replace(QChar::LineSeparator, QLatin1Char('\n'));
  return text;
}

// The caret goes to the end without ensureVisible(), so the view stays where the user scrolled it.
void DetailsView::selectAll() {
  d_->anchor = d_->start();
  d_->cursor = d_->end();
  selectionChanged();
}

void DetailsView::copy() const {
  const QString text = selectedText();
  // With nothing selected the clipboard keeps what it holds.
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}
void DetailsView::pageCursor(bool down, bool keepAnchor) {
  // The caret keeps its place in the view while the view moves a page, as in
  // text editors; at either end of the column it goes to that end.
  Column& c = *d_;
  const QRect box = boxOf(c.cursor);
  // A caret without a box to measure is treated as standing at the top left of the view, inside
  // the padding.
  const QPoint place = box.isEmpty() ? QPoint(padding, padding) : box.center();
  QScrollBar* bar = verticalScrollBar();
  const int before = bar->value();
  bar->triggerAction(down ? QAbstractSlider::SliderPageStepAdd : QAbstractSlider::SliderPageStepSub);
  Position to;
  // A bar that did not move was already at that end, so the caret makes the last jump.
  if (bar->value() == before) {
    to = down ? c.end() : c.start();
  } else {
    // The entries scrolled into view are laid out before the point is looked up among them.
    layoutVisible();
    to = positionAt(place);
    // The same place in the view may now hold a separator; the caret goes on in the direction of
    // travel to a line with text.
    if (c.isSeparator(to)) to = down ? c.textLineBelow(to) : c.textLineAbove(to);
  }
  c.cursor = to;
  if (!keepAnchor) c.anchor = to;
  selectionChanged();
}

QRect DetailsView::characterRect(int offset) { return boxOf(positionOf(offset)); }

// To be called after both anchor and cursor are set, as it reads them. The offsets are worked out
// only while assistive technology is listening.
void DetailsView::selectionChanged() {
  viewport()->update();
  if (!QAccessible::isActive()) return;
  const auto [start, end] = selectionRange();
  const int caret = cursorOffset();
  QAccessibleTextCursorEvent moved(this, caret);
  QAccessible::updateAccessibility(&moved);
  QAccessibleTextSelectionEvent selected(this, start, end);
  // The event would take the selection's end as the caret, but one made backwards has its caret at
  // the start.
  selected.setCursorPosition(caret);
  QAccessible::updateAccessibility(&selected);
}

// With `keepAnchor` the selection grows or shrinks towards `to`; without it, anchor and caret meet
// there and nothing is selected.
void DetailsView::moveCursor(const Position& to, bool keepAnchor) {
  d_->cursor = to;
  if (!keepAnchor) d_->anchor = to;
  ensureVisible(to);
  selectionChanged();
}

// Scrolls by the whole entry, not by the caret's line, and only as far as needed. In a view 300
// high scrolled to 100, an entry from 380 to 420 moves the bar to 120.
void DetailsView::ensureVisible(const Position& position) {
  const Column& c = *d_;
  if (position.entry >= c.heights.size()) return;
  const std::int64_t top = padding + c.heights.top(position.entry);
  const std::int64_t bottom = top + c.heights.at(position.entry);
  QScrollBar* bar = verticalScrollBar();
  if (top < bar->value()) {
    // The heights are 64-bit but a scroll bar holds an int, hence the limit.
    bar->setValue(static_cast<int>(std::min<std::int64_t>(top, INT_MAX)));
  } else if (bottom > bar->value() + viewport()->height()) {
    bar->setValue(static_cast<int>(std::min<std::int64_t>(bottom - viewport()->height(), INT_MAX)));
  }
}

// Grows from the offset hit in both directions: in "Paid 12.50" a hit at 6 selects "12". Where no
// letter or digit touches the point, anchor and caret coincide and nothing is selected.
void DetailsView::selectWordAt(QPoint point) {
  const Position at = positionAt(point);
  const QString text = d_->lineText(at.entry, at.line);
  auto inWord = [&](int i) { return i >= 0 && i < text.size() && text[i].isLetterOrNumber(); };
  int start = at.offset;
  int end = at.offset;
  while (inWord(start - 1)) --start;
  while (inWord(end)) ++end;
  d_->anchor = {at.entry, at.line, start};
  d_->cursor = {at.entry, at.line, end};
  selectionChanged();
}

void DetailsView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  const Position at = positionAt(event->position().toPoint());
  d_->cursor = at;
  // Shift keeps the old anchor, so the click extends the selection to the point.
  if (!(event->modifiers() & Qt::ShiftModifier)) d_->anchor = at;
  d_->selecting = true;
  d_->lastMouse = event->position().toPoint();
  selectionChanged();
  event->accept();
}

void DetailsView::mouseMoveEvent(QMouseEvent* event) {
  if (!d_->selecting) {
    QAbstractScrollArea::mouseMoveEvent(event);
    return;
  }
  d_->lastMouse = event->position().toPoint();
  const bool outside = d_->lastMouse.y() < 0 || d_->lastMouse.y() >= viewport()->height();
  // A mouse held still outside the view sends no more moves, so a timer carries on the scrolling.
  // It is started only when idle, as a restart at each move would put off its next tick.
  if (outside && !d_->autoScroll.isActive()) d_->autoScroll.start(autoScrollInterval, this);
  if (!outside) d_->autoScroll.stop();
  QPoint inside = d_->lastMouse;
  // The caret follows to the edge of the view, not beyond. The inner max keeps the clamp's upper
  // bound from falling below its lower one when the viewport has no height.
  inside.setY(std::clamp(inside.y(), 0, std::max(0, viewport()->height() - 1)));
  d_->cursor = positionAt(inside);
  selectionChanged();
  event->accept();
}

void DetailsView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !d_->selecting) {
    QAbstractScrollArea::mouseReleaseEvent(event);
    return;
  }
  d_->selecting = false;
  d_->autoScroll.stop();
  // A link acts on release and only when nothing was selected, so dragging across its words still
  // selects them.
  if (d_->anchor == d_->cursor && onLink(event->position().toPoint())) {
    event->accept();
    emit linkActivated();
    return;
  }
  // As text views do on X11: the selection is also the primary selection.
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard->supportsSelection() && d_->anchor != d_->cursor) {
    clipboard->setText(selectedText(), QClipboard::Selection);
  }
  event->accept();
}

void DetailsView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mouseDoubleClickEvent(event);
    return;
  }
  // The release before has ended the selecting state, so small moves until the button is let go
  // leave the word selected.
  selectWordAt(event->position().toPoint());
  event->accept();
}

void DetailsView::timerEvent(QTimerEvent* event) {
  if (event->timerId() != d_->autoScroll.timerId()) {
    QAbstractScrollArea::timerEvent(event);
    return;
  }
  const int y = d_->lastMouse.y();
  // How far the mouse is outside, negative above the view and positive below: in a view 300 high,
  // y = 310 gives 11. The farther out, the faster it scrolls, up to four single steps a tick.
  const int beyond = y < 0 ? y : y - viewport()->height() + 1;
  QScrollBar* bar = verticalScrollBar();
  bar->setValue(bar->value() + std::clamp(beyond, -4 * bar->singleStep(), 4 * bar->singleStep()));
  QPoint inside = d_->lastMouse;
  inside.setY(std::clamp(y, 0, std::max(0, viewport()->height() - 1)));
  // The mouse has not moved but the text under it has, so the position is looked up again after
  // scrolling.
  d_->cursor = positionAt(inside);
  selectionChanged();
}

void DetailsView::keyPressEvent(QKeyEvent* event) {
  Column& c = *d_;
  if (event->matches(QKeySequence::Copy)) {
    copy();
  } else if (event->matches(QKeySequence::SelectAll)) {
    selectAll();
  } else if (event->matches(QKeySequence::MoveToNextChar)) {
    moveCursor(c.charAfter(c.cursor), false);
  } else if (event->matches(QKeySequence::MoveToPreviousChar)) {
    moveCursor(c.charBefore(c.cursor), false);
  } else if (event->matches(QKeySequence::SelectNextChar)) {
    moveCursor(c.charAfter(c.cursor), true);
  } else if (event->matches(QKeySequence::SelectPreviousChar)) {
    moveCursor(c.charBefore(c.cursor), true);
  } else if (event->matches(QKeySequence::MoveToNextWord)) {
    moveCursor(c.wordAfter(c.cursor), false);
  } else if (event->matches(QKeySequence::MoveToPreviousWord)) {
    moveCursor(c.wordBefore(c.cursor), false);
  } else if (event->matches(QKeySequence::SelectNextWord)) {
    moveCursor(c.wordAfter(c.cursor), true);
  } else if (event->matches(QKeySequence::SelectPreviousWord)) {
    moveCursor(c.wordBefore(c.cursor), true);
  } else if (event->matches(QKeySequence::MoveToNextLine)) {
    moveCursor(c.below(c.cursor), false);
  } else if (event->matches(QKeySequence::MoveToPreviousLine)) {
    moveCursor(c.above(c.cursor), false);
  } else if (event->matches(QKeySequence::SelectNextLine)) {
    moveCursor(c.below(c.cursor), true);
  } else if (event->matches(QKeySequence::SelectPreviousLine)) {
    moveCursor(c.above(c.cursor), true);
  } else if (event->matches(QKeySequence::MoveToStartOfLine)) {
    moveCursor({c.cursor.entry, c.cursor.line, 0}, false);
  } else if (event->matches(QKeySequence::MoveToEndOfLine)) {
    moveCursor(c.lineEnd(c.cursor), false);
  } else if (event->matches(QKeySequence::SelectStartOfLine)) {
    moveCursor({c.cursor.entry, c.cursor.line, 0}, true);
  } else if (event->matches(QKeySequence::SelectEndOfLine)) {
    moveCursor(c.lineEnd(c.cursor), true);
  } else if (event->matches(QKeySequence::SelectStartOfDocument)) {
    moveCursor(c.start(), true);
  } else if (event->matches(QKeySequence::SelectEndOfDocument)) {
    moveCursor(c.end(), true);
  } else if (event->matches(QKeySequence::MoveToStartOfDocument)) {
    moveCursor(c.start(), false);
    // moveCursor() scrolls only until the first entry shows, which can leave the padding above it
    // hidden; this goes all the way.
    verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
  } else if (event->matches(QKeySequence::MoveToEndOfDocument)) {
    moveCursor(c.end(), false);
    // Likewise shows the padding below the last entry.
    verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
  } else if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
             (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && onLinkLine(c.cursor)) {
    // The Enter key of the number pad carries the keypad modifier, which is therefore ignored;
    // with any other modifier, or off a link, the key goes to the base class.
    emit linkActivated();
  } else if (event->matches(QKeySequence::MoveToNextPage) || event->matches(QKeySequence::SelectNextPage)) {
    // One branch serves both key sequences, and the second match decides whether the anchor stays.
    pageCursor(true, event->matches(QKeySequence::SelectNextPage));
  } else if (event->matches(QKeySequence::MoveToPreviousPage) || event->matches(QKeySequence::SelectPreviousPage)) {
    pageCursor(false, event->matches(QKeySequence::SelectPreviousPage));
  } else {
    QAbstractScrollArea::keyPressEvent(event);
    // Returns before accept(), so a key not handled here keeps the answer the base class gave it.
    return;
  }
  event->accept();
}

void DetailsView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* copyAction = menu.addAction(QStringLiteral("&Copy"), this, [this] { copy(); });
  copyAction->setEnabled(d_->anchor != d_->cursor);
  menu.addAction(QStringLiteral("Select All"), this, [this] { selectAll(); });
  // exec() returns only once the menu has closed, so the menu can live on the stack.
  menu.exec(event->globalPos());
}

void DetailsView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  viewport()->update();  // the caret
}

void DetailsView::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}
