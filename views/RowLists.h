#pragma once

// What the windows that list rows share: a read-only table that selects
// whole rows and copies them as tab-separated text, and the buttons under
// it. The failures list and the adjustments table are two.

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <functional>
#include <span>
#include <vector>

class QDialog;
class QDialogButtonBox;
class QPushButton;
class QTableView;

/// The read-only rows of such a list under fixed column titles; each list
/// says how many rows it has and what their cells hold.
class RowListModel : public QAbstractTableModel {
public:
  RowListModel(std::span<const char* const> titles, QObject* parent);

  int columnCount(const QModelIndex& parent = {}) const final;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const final;
  Qt::ItemFlags flags(const QModelIndex& index) const final;

private:
  QStringList titles_;
};

/// Returns `text` as one field of a tab-separated line: its own tabs and
/// line breaks would start another, so they become spaces.
QString tabSeparatedField(QString text);

/// Returns one tab-separated line of `columns` fields, `cell(column)` each.
QString tabSeparatedLine(int columns, const std::function<QString(int)>& cell);

/// Makes `table` a read-only list that selects whole rows, with Ctrl+C
/// running `copy` (an action named `copyActionName`) while it has the focus.
void setUpRowList(QTableView* table, const QString& copyActionName, std::function<void()> copy);

/// Returns the rows of `table` that are selected, in list order.
std::vector<int> selectedRows(const QTableView& table);

/// Puts `text` on the clipboard; nothing when it is empty, so that a copy
/// of no rows keeps what was there.
void copyRows(const QString& text);

/// Makes the "Copy All" and "Close" buttons under a list; "Close" rejects
/// `dialog` and "Copy All" runs `copyAll`.
QDialogButtonBox* rowListButtons(QDialog* dialog, std::function<void()> copyAll);
