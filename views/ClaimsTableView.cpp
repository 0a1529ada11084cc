#include "views/ClaimsTableView.h"

#include <QAccessible>
#include <QFocusEvent>
#include <QItemSelectionModel>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QStyleOptionViewItem>
#include <QTimer>

void ClaimsTableView::paintEvent(QPaintEvent* event) {
  QTableView::paintEvent(event);
  // The row the keys act on gets one focus frame in the style's own look,
  // whatever moved the focus here (some styles draw one only after Tab).
  const QModelIndex current = currentIndex();
  if (!hasFocus() || !current.isValid() || model() == nullptr) return;
  const int last = model()->columnCount(current.parent()) - 1;
  const QRect row = visualRect(current.siblingAtColumn(0)).united(visualRect(current.siblingAtColumn(last)));
  if (!row.intersects(event->rect())) return;
  QStyleOptionFocusRect frame;
  frame.initFrom(this);
  frame.rect = row.adjusted(0, 0, -1, -1);
  frame.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
  frame.backgroundColor = palette().color(QPalette::Highlight);
  QPainter painter(viewport());
  style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, &painter, this);
}

void ClaimsTableView::initViewItemOption(QStyleOptionViewItem* option) const {
  QTableView::initViewItemOption(option);
  // The row's frame replaces the style's frame around the one current cell.
  option->state &= ~QStyle::State_KeyboardFocusChange;
}

void ClaimsTableView::selectCurrentRow(const QModelIndex& index) {
  if (hasFocus()) {
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return;
  }
  selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  holdCurrent(index);
}

void ClaimsTableView::holdCurrent(const QModelIndex& index) {
  held_ = index;
  if (currentIndex().isValid()) selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

void ClaimsTableView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  // The table view's own version announces the cell as focused; without
  // focus only the item view's bookkeeping runs.
  if (hasFocus() && !restoring_) {
    QTableView::currentChanged(current, previous);
  } else {
    QAbstractItemView::currentChanged(current, previous);
  }
  // The frame spans the row: both rows are drawn again, not just their cells.
  viewport()->update();
}

void ClaimsTableView::focusInEvent(QFocusEvent* event) {
  if (held_.isValid() && !currentIndex().isValid()) {
    // Back where the keys left it, without scrolling a row into view the user scrolled away from.
    const bool scrolls = hasAutoScroll();
    setAutoScroll(false);
    restoring_ = true;
    selectionModel()->setCurrentIndex(held_, QItemSelectionModel::NoUpdate);
    restoring_ = false;
    setAutoScroll(scrolls);
  }
  held_ = QPersistentModelIndex();
  QTableView::focusInEvent(event);
  viewport()->update();
  // The window announces the table as focused once this returns; the cell
  // the keys act on is announced after it, so that a reader ends there.
  QTimer::singleShot(0, this, [this] { announceCurrent(); });
}

void ClaimsTableView::announceCurrent() {
  if (!QAccessible::isActive() || !hasFocus() || !currentIndex().isValid()) return;
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(this);
  if (table == nullptr || table->tableInterface() == nullptr) return;
  QAccessibleInterface* cell = table->tableInterface()->cellAt(currentIndex().row(), currentIndex().column());
  if (cell == nullptr) return;
  QAccessibleEvent focus(cell, QAccessible::Focus);
  QAccessible::updateAccessibility(&focus);
}

void ClaimsTableView::focusOutEvent(QFocusEvent* event) {
  QTableView::focusOutEvent(event);
  viewport()->update();
  if (!hasFocus() && currentIndex().isValid()) holdCurrent(currentIndex());
}
