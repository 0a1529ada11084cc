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

#include "views/Styles.h"

namespace {

enum Column { position, file, folder, message, columnCount };

constexpr std::array<const char*, columnCount> titles = {"Position", "File", "Folder", "Message"};

QString fromPath(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

QString cell(const FileFailure& failure, int column) {
  switch (column) {
    case position: return QString::number(failure.position);
    case file: return fromPath(failure.location.filename());
    case folder: return fromPath(failure.location.parent_path());
    case message: return qText(failure.reason);
    default: return {};
  }
}

// One field of a tab-separated line: its own tabs and line breaks would start another.
QString field(QString text) {
  for (QChar& c : text) {
    if (c == u'\t' || c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
      c = u' ';
    }
  }
  return text;
}

QString line(const FileFailure& failure) {
  QStringList fields;
  for (int column = 0; column < columnCount; ++column) fields << field(cell(failure, column));
  return fields.join(u'\t');
}

}  // namespace

/// The failures as rows, read-only.
class FailuresModel final : public QAbstractTableModel {
public:
  using QAbstractTableModel::QAbstractTableModel;

  void setFailures(std::vector<FileFailure> failures) {
    beginResetModel();
    failures_ = std::move(failures);
    endResetModel();
  }
  const std::vector<FileFailure>& failures() const { return failures_; }

  int rowCount(const QModelIndex& parent = {}) const final {
    return parent.isValid() ? 0 : static_cast<int>(failures_.size());
  }
  int columnCount(const QModelIndex& parent = {}) const final { return parent.isValid() ? 0 : ::columnCount; }
  QVariant data(const QModelIndex& index, int role) const final {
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
  QVariant headerData(int section, Qt::Orientation orientation, int role) const final {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ::columnCount) {
      return QString::fromLatin1(titles[static_cast<std::size_t>(section)]);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  Qt::ItemFlags flags(const QModelIndex& index) const final {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  }

private:
  std::vector<FileFailure> failures_;
};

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
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setWordWrap(false);
  table_->setAlternatingRowColors(true);
  table_->setTabKeyNavigation(false);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->horizontalHeader()->setHighlightSections(false);
  const int positionWidth = fontMetrics().horizontalAdvance(QStringLiteral("Position ")) + 12;
  table_->horizontalHeader()->resizeSection(position, positionWidth);
  table_->horizontalHeader()->resizeSection(file, 160);
  table_->horizontalHeader()->resizeSection(folder, 200);

  auto* copy = new QAction(QStringLiteral("Copy"), table_);
  copy->setObjectName(QStringLiteral("copyFailuresAction"));
  copy->setShortcut(QKeySequence::Copy);
  copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  table_->addAction(copy);
  connect(copy, &QAction::triggered, this, &FailuresWindow::copySelected);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  QPushButton* copyAllButton = buttons->addButton(QStringLiteral("Copy All"), QDialogButtonBox::ActionRole);
  copyAllButton->setObjectName(QStringLiteral("copyAllButton"));
  copyAllButton->setAccessibleName(QStringLiteral("Copy All"));
  copyAllButton->setAutoDefault(false);
  buttons->button(QDialogButtonBox::Close)->setAccessibleName(QStringLiteral("Close"));
  connect(copyAllButton, &QPushButton::clicked, this, &FailuresWindow::copyAll);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* column = new QVBoxLayout(this);
  column->addWidget(summary_);
  column->addWidget(table_, 1);
  column->addWidget(buttons);
}

FailuresWindow::~FailuresWindow() = default;

void FailuresWindow::showFailures(std::vector<FileFailure> failures) {
  const QString summary = failures.empty()
                              ? QStringLiteral("No file failed in the last intake.")
                              : QStringLiteral("%1 file(s) failed in the last intake.").arg(failures.size());
  summary_->setText(summary);
  table_->setAccessibleDescription(summary + QStringLiteral(" Ctrl+C copies the selected rows as tab-separated text."));
  model_->setFailures(std::move(failures));
  if (model_->rowCount() > 0) {
    table_->selectionModel()->setCurrentIndex(model_->index(0, 0), QItemSelectionModel::NoUpdate);
  }
}

QString FailuresWindow::selectedText() const {
  QModelIndexList rows = table_->selectionModel()->selectedRows();
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  QStringList lines;
  for (const QModelIndex& row : rows) lines << line(model_->failures()[static_cast<std::size_t>(row.row())]);
  return lines.join(u'\n');
}

void FailuresWindow::copySelected() const {
  const QString text = selectedText();
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

void FailuresWindow::copyAll() const {
  const QString text = failuresText(model_->failures());
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}
