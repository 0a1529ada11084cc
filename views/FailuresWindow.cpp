/*
 * Lists failed files in a read-only table and copies them as text. showFailures() hands the list
 * to the model, which holds the window's one copy; the table, the selected text and the full text
 * all read from there. Table cells and copied lines both go through cell(), so they show the same
 * values in the same column order.
 */
#include "views/FailuresWindow.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <utility>

#include "views/RowLists.h"
#include "views/Styles.h"

namespace {

// The values are the model's column numbers, so columnCount must stay last and the order must
// match titles. A title left out there would compile and be a null pointer.
enum Column { position, file, folder, message, columnCount };

constexpr std::array<const char*, columnCount> titles = {"Position", "File", "Folder", "Message"};

// Decodes the path's raw bytes with Qt's file name encoding. It relies on native paths being byte
// strings, as on POSIX systems.
QString fromPath(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

// For /in/a/b.txt the file is "b.txt" and the folder "/in/a"; a bare file name has an empty
// folder.
QString cell(const FileFailure& failure, int column) {
  switch (column) {
    case position: return QString::number(failure.position);
    case file: return fromPath(failure.location.filename());
    case folder: return fromPath(failure.location.parent_path());
    case message: return qText(failure.reason);
    default: return {};
  }
}

QString line(const FileFailure& failure) {
  return tabSeparatedLine(columnCount, [&](int column) { return cell(failure, column); });
}

}  // namespace

/// The failures as rows, read-only.
class FailuresModel final : public RowListModel {
public:
  explicit FailuresModel(QObject* parent) : RowListModel(titles, parent) {}

  // The reset makes attached views drop their selection and current row, which may not exist in
  // the new list.
  void setFailures(std::vector<FileFailure> failures) {
    beginResetModel();
    failures_ = std::move(failures);
    endResetModel();
  }
  // The reference shows the new list after the next setFailures(), so row numbers taken before it
  // no longer fit.
  const std::vector<FileFailure>& failures() const { return failures_; }

  int rowCount(const QModelIndex& parent = {}) const final {
    // A flat list: rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(failures_.size());
  }
  QVariant data(const QModelIndex& index, int role) const final {
    // Turns away indexes that are invalid, out of range or from another model, so the row below
    // exists in failures_.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    const FileFailure& failure = failures_[static_cast<std::size_t>(index.row())];
    switch (role) {
      case Qt::DisplayRole: return cell(failure, index.column());
      case Qt::ToolTipRole:
        // The whole path, where the columns cut it.
        return index.column() == message ? cell(failure, message) : fromPath(failure.location);
      case Qt::TextAlignmentRole:
        return index.column() == position ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
      default: return {};
    }
  }

private:
  std::vector<FileFailure> failures_;
};

// Lines are joined without a break after the last one or a title row; an empty list gives empty
// text.
QString failuresText(const std::vector<FileFailure>& failures) {
  QStringList lines;
  lines.reserve(static_cast<qsizetype>(failures.size()));
  for (const FileFailure& failure : failures) lines << line(failure);
  return lines.join(u'\n');
}

FailuresWindow::FailuresWindow(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("failuresWindow"));
  setWindowTitle(QStringLiteral("Failed Files"));
  setAccessibleName(QStringLiteral("Failed files"));
  setSizeGripEnabled(true);
  resize(760, 420);

  summary_ = new QLabel(this);
  summary_->setObjectName(QStringLiteral("failuresSummary"));
  summary_->setTextFormat(Qt::PlainText);

  model_ = new FailuresModel(this);
  table_ = new QTableView(this);
  table_->setObjectName(QStringLiteral("failuresTable"));
  table_->setAccessibleName(QStringLiteral("Failed files"));
  table_->setAccessibleDescription(
      QStringLiteral("Each file that failed: its position in the batch, name, folder and message. "
                     "Ctrl+C copies the selected rows as tab-separated text."));
  table_->setModel(model_);
  setUpRowList(table_, QStringLiteral("copyFailuresAction"), [this] { copySelected(); });
  const int positionWidth = fontMetrics().horizontalAdvance(QStringLiteral("Position ")) + 12;
  // The header has sections to size only once the model is set, so this follows setModel().
  table_->horizontalHeader()->resizeSection(position, positionWidth);
  table_->horizontalHeader()->resizeSection(file, 160);
  table_->horizontalHeader()->resizeSection(folder, 200);

  QDialogButtonBox* buttons = rowListButtons(this, [this] { copyAll(); });

  auto* column = new QVBoxLayout(this);
  column->addWidget(summary_);
  column->addWidget(table_, 1);
  column->addWidget(buttons);
}

FailuresWindow::~FailuresWindow() = default;

void FailuresWindow::showFailures(std::vector<FileFailure> failures) {
  // The count is read here, before the list is moved into the model below.
  const QString summary = failures.empty()
                              ? QStringLiteral("No file failed in the last intake.")
                              : QStringLiteral("%1 file(s) failed in the last intake.").arg(failures.size());
  summary_->setText(summary);
  table_->setAccessibleDescription(summary + QStringLiteral(" Ctrl+C copies the selected rows as tab-separated text."));
  model_->setFailures(std::move(failures));
  if (model_->rowCount() > 0) {
    // The reset left no current row. This gives the keyboard a place to start without selecting
    // anything, so selectedText() stays empty until the user selects.
    table_->selectionModel()->setCurrentIndex(model_->index(0, 0), QItemSelectionModel::NoUpdate);
  }
}

QString FailuresWindow::selectedText() const {
  QStringList lines;
  // The table shows the model directly, with no sorting proxy between, so its row numbers index
  // failures() as they are.
  for (const int row : selectedRows(*table_)) lines << line(model_->failures()[static_cast<std::size_t>(row)]);
  return lines.join(u'\n');
}

void FailuresWindow::copySelected() const { copyRows(selectedText()); }

void FailuresWindow::copyAll() const { copyRows(failuresText(model_->failures())); }
