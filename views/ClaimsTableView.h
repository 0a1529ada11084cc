#pragma once

// The claims table's view. Its current cell is what assistive technology
// announces as focused, so the view has one only while it has the keyboard:
// a row chosen elsewhere waits as the cell to make current on focus.

#include <QPersistentModelIndex>
#include <QTableView>

/// A table whose current cell follows the keyboard focus.
class ClaimsTableView final : public QTableView {
public:
  using QTableView::QTableView;

  /// Selects the row of `index` and makes it current, at once while the
  /// table has focus, otherwise when it gets it.
  void selectCurrentRow(const QModelIndex& index);
  /// Returns the cell the keys act on: the current one, or the one waiting for the focus.
  QModelIndex keyCell() const { return currentIndex().isValid() ? currentIndex() : QModelIndex(held_); }

protected:
  void paintEvent(QPaintEvent* event) final;
  void initViewItemOption(QStyleOptionViewItem* option) const final;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) final;
  void focusInEvent(QFocusEvent* event) final;
  void focusOutEvent(QFocusEvent* event) final;

private:
  void holdCurrent(const QModelIndex& index);
  void announceCurrent();

  QPersistentModelIndex held_;
  bool restoring_ = false;
};
