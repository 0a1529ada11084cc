/*
 * Backs a list window in two parts: a model base that supplies headers and flags, and free
 * functions that dress the table, its copy action and its buttons. The copy callbacks come from
 * the caller, who can chain the helpers: selectedRows picks the rows, tabSeparatedLine turns each
 * into text, and copyRows hands the joined result to the clipboard. No state is shared between the
 * functions.
 */
#include "views/RowLists.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>
#include <algorithm>
#include <utility>

RowListModel::RowListModel(std::span<const char* const> titles, QObject* parent) : QAbstractTableModel(parent) {
  for (const char* title : titles) titles_ << QString::fromLatin1(title);
}

// A valid parent is a cell, and cells in a flat table have no columns beneath them.
int RowListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(titles_.size());
}

QVariant RowListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < titles_.size()) {
    return titles_[section];
  }
  // Vertical headers, other roles and out-of-range sections get Qt's default answer.
  return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags RowListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QString tabSeparatedField(QString text) {
  for (QChar& c : text) {
    // Each character is replaced one for one, so the length stays the same: "a\r\nb" becomes "a",
    // two spaces, "b".
    if (c == u'\t' || c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
      c = u' ';
    }
  }
  return text;
}

QString tabSeparatedLine(int columns, const std::function<QString(int)>& cell) {
  QStringList fields;
  for (int column = 0; column < columns; ++column) fields << tabSeparatedField(cell(column));
  // Empty cells still hold their place: "a", "" and "c" give two tabs in a row between a and c.
  return fields.join(u'\t');
}

void setUpRowList(QTableView* table, const QString& copyActionName, std::function<void()> copy) {
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setWordWrap(false);
  table->setAlternatingRowColors(true);
  // Tab then moves the focus out of the table instead of from cell to cell.
  table->setTabKeyNavigation(false);
  table->verticalHeader()->hide();
  table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table->horizontalHeader()->setStretchLastSection(true);
  table->horizontalHeader()->setHighlightSections(false);
  auto* action = new QAction(QStringLiteral("Copy"), table);
  action->setObjectName(copyActionName);
  action->setShortcut(QKeySequence::Copy);
  // The shortcut fires only while the table or a child of it has the focus, so several lists in
  // one window can each own the copy key.
  action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  table->addAction(action);
  // With the table as context, the connection ends when the table is destroyed, so the callback
  // cannot run after that.
  QObject::connect(action, &QAction::triggered, table, std::move(copy));
}

std::vector<int> selectedRows(const QTableView& table) {
  std::vector<int> rows;
  // The selection model exists only once the table has a model, so set that first.
  for (const QModelIndex& row : table.selectionModel()->selectedRows()) rows.push_back(row.row());
  // The selection model promises no row order; picking row 5 and then row 2 must still give 2, 5.
  std::sort(rows.begin(), rows.end());
  return rows;
}

void copyRows(const QString& text) {
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

QDialogButtonBox* rowListButtons(QDialog* dialog, std::function<void()> copyAll) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
  QPushButton* copyAllButton = buttons->addButton(QStringLiteral("Copy All"), QDialogButtonBox::ActionRole);
  copyAllButton->setObjectName(QStringLiteral("copyAllButton"));
  copyAllButton->setAccessibleName(QStringLiteral("Copy All"));
  // Push buttons in a dialog are auto-default, so Enter could otherwise trigger a copy.
  copyAllButton->setAutoDefault(false);
  buttons->button(QDialogButtonBox::Close)->setAccessibleName(QStringLiteral("Close"));
  QObject::connect(copyAllButton, &QPushButton::clicked, dialog, std::move(copyAll));
  // The Close button has the reject role, so clicking it emits rejected.
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}
