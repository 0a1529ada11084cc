#include "views/ClaimsTableView.h"

#include <QAccessible>
#include <QFocusEvent>
#include <QItemSelectionModel>
#include <QTimer>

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
  if (!hasFocus() && currentIndex().isValid()) holdCurrent(currentIndex());
}
