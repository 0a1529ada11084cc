/*
 * Presents a table view to assistive technology as one flat list of children, laid out row by row
 * with the header row first and the row-number column at the left. The table object turns an index
 * into a row and a column, makes the child when it is first asked for, and keeps its registered id
 * for the next request. A child stores only its position and reads text, place and state from the
 * view whenever it is asked. When the model changes, the children are deleted and the ids dropped,
 * so a child's address must not be kept across a change.
 */
#include "views/ClaimsTableAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTableView>
#include <utility>

namespace {

/// A child of the table: a cell, a header cell or the corner. `row` is -1 in
/// the header row, `column` -1 in the row-number column.
class Child : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
  Child(QTableView* view, int row, int column) : view_(view), row_(row), column_(column) {}

  int row() const { return row_; }
  int column() const { return column_; }

  // Positions are compared as signed numbers, so the headers' -1 passes even when the table has no
  // rows. A cell whose row or column has since gone fails, and the other methods check this before
  // they build an index.
  bool isValid() const final {
    if (view_ == nullptr || view_->model() == nullptr) return false;
    return row_ < view_->model()->rowCount() && column_ < view_->model()->columnCount();
  }
  // A child has no QObject behind it, which is why the table registers it by hand to give it an
  // id.
  QObject* object() const final { return nullptr; }
  QWindow* window() const final { return view_ != nullptr ? view_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* childAt(int, int) const final { return nullptr; }
  QAccessibleInterface* parent() const final { return QAccessible::queryAccessibleInterface(view_.data()); }
  QAccessibleInterface* child(int) const final { return nullptr; }
  int childCount() const final { return 0; }
  int indexOfChild(const QAccessibleInterface*) const final { return -1; }
  void setText(QAccessible::Text, const QString&) final {}

  QAccessible::Role role() const final {
    if (row_ < 0 && column_ < 0) return QAccessible::Pane;
    if (row_ < 0) return QAccessible::ColumnHeader;
    if (column_ < 0) return QAccessible::RowHeader;
    return QAccessible::Cell;
  }

  QString text(QAccessible::Text kind) const final {
    // A cell's description says what needs a look in it ("Does not balance").
    if (kind == QAccessible::Description && isValid() && row_ >= 0 && column_ >= 0) {
      return index().data(Qt::AccessibleDescriptionRole).toString();
    }
    // Kinds other than the name, and any question about a position that no longer exists, get an
    // empty text.
    if (kind != QAccessible::Name || !isValid()) return {};
    if (row_ < 0 && column_ < 0) return QStringLiteral("Row numbers");
    if (row_ < 0) return view_->model()->headerData(column_, Qt::Horizontal).toString();
    if (column_ < 0) return view_->model()->headerData(row_, Qt::Vertical).toString();
    return index().data().toString();
  }

  // Answers in screen coordinates. A cell is measured in the table's viewport, a header cell in
  // its header's own viewport, so each is mapped from the widget it is drawn in. The corner and
  // the cells of a hidden header have no place and give an empty rectangle.
  QRect rect() const final {
    if (!isValid() || !view_->isVisible()) return {};
    if (row_ >= 0 && column_ >= 0) {
      const QRect box = view_->visualRect(index());
      return QRect(view_->viewport()->mapToGlobal(box.topLeft()), box.size());
    }
    QHeaderView* header = row_ < 0 ? view_->horizontalHeader() : view_->verticalHeader();
    if (header->isHidden() || (row_ < 0 && column_ < 0)) return {};
    const int section = row_ < 0 ? column_ : row_;
    const int at = header->sectionViewportPosition(section);
    const QRect box = row_ < 0 ? QRect(at, 0, header->sectionSize(section), header->height())
                               : QRect(0, at, header->width(), header->sectionSize(section));
    return QRect(header->viewport()->mapToGlobal(box.topLeft()), box.size());
  }

  QAccessible::State state() const final {
    QAccessible::State state;
    if (!isValid()) return state;
    // Header cells leave here because a row or column of -1 names no model index to ask the
    // selection about.
    if (row_ < 0 || column_ < 0) {
      // The row numbers, their corner included, are not shown.
      state.invisible = column_ < 0 ? view_->verticalHeader()->isHidden() : view_->horizontalHeader()->isHidden();
      return state;
    }
    // A cell scrolled out of the viewport counts as invisible. So does each cell of a hidden view,
    // since rect() is then empty and intersects nothing.
    const QRect shown(view_->viewport()->mapToGlobal(QPoint(0, 0)), view_->viewport()->size());
    state.invisible = !shown.intersects(rect());
    state.selectable = true;
    state.focusable = true;
    state.selected = view_->selectionModel()->isSelected(index());
    // Focused only while the keys are on the table.
    state.focused = view_->hasFocus() && view_->currentIndex() == index();
    return state;
  }

  void* interface_cast(QAccessible::InterfaceType type) final {
    // The cast has to come before the conversion to void*: with two base classes the cell
    // interface lies at another address than the object's start.
    if (type == QAccessible::TableCellInterface) return static_cast<QAccessibleTableCellInterface*>(this);
    return nullptr;
  }

  bool isSelected() const final { return isValid() && row_ >= 0 && view_->selectionModel()->isSelected(index()); }
  QList<QAccessibleInterface*> columnHeaderCells() const final {
    QAccessibleInterface* table = parent();
    if (table == nullptr || column_ < 0 || table->tableInterface() == nullptr) return {};
    // The header row takes the first indexes, after the corner at 0, so the header of column 2 is
    // child 3.
    return {table->child(column_ + 1)};
  }
  QList<QAccessibleInterface*> rowHeaderCells() const final { return {}; }
  int columnIndex() const final { return column_; }
  int rowIndex() const final { return row_; }
  int columnExtent() const final { return 1; }
  int rowExtent() const final { return 1; }
  QAccessibleInterface* table() const final { return parent(); }

private:
  QModelIndex index() const { return view_->model()->index(row_, column_); }

  // Becomes null when the view is destroyed, so a child that outlives it reports itself invalid
  // instead of reading a dead widget.
  QPointer<QTableView> view_;
  int row_;
  int column_;
};

class TableAccessible final : public QAccessibleWidget, public QAccessibleTableInterface {
public:
  explicit TableAccessible(QTableView* view) : QAccessibleWidget(view, QAccessible::Table) {}
  // Deletes the children by id without touching the view, which may already be going away.
  ~TableAccessible() final { forgetChildren(); }

  void* interface_cast(QAccessible::InterfaceType type) final {
    if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  // One header row is added to the model's rows: 10 rows of 3 columns give 11 * 4 = 44 children.
  // Without a model only the corner is left.
  int childCount() const final { return (rowCount() + 1) * stride(); }

  QAccessibleInterface* child(int index) const final {
    if (index < 0 || index >= childCount()) return nullptr;
    if (const auto found = children_.constFind(index); found != children_.constEnd()) {
      return QAccessible::accessibleInterface(found.value());
    }
    // With 3 columns a row takes 4 indexes, so index 7 gives row 7 / 4 - 1 = 0 and column 7 % 4 -
    // 1 = 2, while index 4 gives row 0 and column -1, its row header.
    auto* made = new Child(view(), index / stride() - 1, index % stride() - 1);
    // Registering hands the child to the accessibility registry, which owns it from then on. Only
    // the id is kept here.
    children_.insert(index, QAccessible::registerAccessibleInterface(made));
    return made;
  }

  int indexOfChild(const QAccessibleInterface* child) const final {
    if (child == nullptr || child->parent() != this) return -1;
    const auto* ours = dynamic_cast<const Child*>(child);
    if (ours == nullptr) return QAccessibleWidget::indexOfChild(child);
    // The inverse of child(): row 0, column 2 of 3 columns gives (0 + 1) * 4 + 2 + 1 = 7.
    return (ours->row() + 1) * stride() + ours->column() + 1;
  }

  QAccessibleInterface* childAt(int x, int y) const final {
    const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
  }

  QAccessibleInterface* cellAt(int row, int column) const final {
    // The column must be checked by itself: with 3 columns, row 0 and column 3 would come out as
    // index 8, the row header of row 1.
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return nullptr;
    return child((row + 1) * stride() + column + 1);
  }
  QAccessibleInterface* caption() const final { return nullptr; }
  QAccessibleInterface* summary() const final { return nullptr; }
  QString columnDescription(int column) const final {
    return view()->model() != nullptr ? view()->model()->headerData(column, Qt::Horizontal).toString() : QString();
  }
  QString rowDescription(int row) const final {
    return view()->model() != nullptr ? view()->model()->headerData(row, Qt::Vertical).toString() : QString();
  }
  int columnCount() const final { return view()->model() != nullptr ? view()->model()->columnCount() : 0; }
  int rowCount() const final { return view()->model() != nullptr ? view()->model()->rowCount() : 0; }

  int selectedCellCount() const final { return static_cast<int>(selection()->selectedIndexes().size()); }
  int selectedColumnCount() const final { return 0; }
  int selectedRowCount() const final { return static_cast<int>(selection()->selectedRows().size()); }
  QList<QAccessibleInterface*> selectedCells() const final {
    QList<QAccessibleInterface*> cells;
    for (const QModelIndex& index : selection()->selectedIndexes()) cells << cellAt(index.row(), index.column());
    return cells;
  }
  QList<int> selectedColumns() const final { return {}; }
  QList<int> selectedRows() const final {
    QList<int> rows;
    for (const QModelIndex& index : selection()->selectedRows()) rows << index.row();
    return rows;
  }
  bool isColumnSelected(int) const final { return false; }
  bool isRowSelected(int row) const final { return selection()->isRowSelected(row, {}); }
  // One row at a time, as the keys and the pointer choose it.
  bool selectRow(int row) final {
    if (row < 0 || row >= rowCount()) return false;
    // Column 0 stands for the whole row through the Rows flag. Only the selection changes; the
    // view's current cell stays where it is.
    selection()->select(view()->model()->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return true;
  }
  bool selectColumn(int) final { return false; }
  bool unselectRow(int) final { return false; }
  bool unselectColumn(int) final { return false; }

  /// The rows change all at once or grow at the end: every child is made anew.
  void modelChange(QAccessibleTableModelChangeEvent*) final { forgetChildren(); }

private:
  QTableView* view() const { return static_cast<QTableView*>(widget()); }
  QItemSelectionModel* selection() const { return view()->selectionModel(); }
  // The row-number column counts although it is hidden: the view's events count it.
  int stride() const { return columnCount() + 1; }

  void forgetChildren() {
    // The cache is emptied before the first child is deleted, so no lookup can meet an id that is
    // on its way out.
    const QHash<int, QAccessible::Id> children = std::exchange(children_, {});
    for (const QAccessible::Id id : children) QAccessible::deleteAccessibleInterface(id);
  }

  // Child index to registered id. The indexes depend on the column count, so entries must not
  // survive a change of columns.
  mutable QHash<int, QAccessible::Id> children_;
};

}  // namespace

QAccessibleInterface* claimsTableAccessible(QTableView* view) { return new TableAccessible(view); }
