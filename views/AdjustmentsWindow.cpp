/*
 * Shows the adjustment totals in a dialog's table, copies rows as text and asks for the next claim
 * with the current row's reason. One table value, kept by the model, feeds the cells, the copied
 * text and the requests. Its two lists are laid end to end, so a row number below the size of the
 * first one means a claims' reason, and a later one a provider's. showAdjustments replaces that
 * value, then settles the current row and the button. The button, Enter and a double click all end
 * in requestNextClaim, which emits a signal and searches nothing itself.
 */
#include "views/AdjustmentsWindow.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <array>
#include <utility>

#include "views/AdjustmentLines.h"
#include "views/DetailLines.h"
#include "views/RowLists.h"
#include "views/Styles.h"

namespace {

// The order is the table's from left to right, and `titles` must follow it. data() also relies on
// it: claims and the columns after it are aligned as numbers. columnCount stays last, so that it
// equals the number of columns.
enum Column { group, reason, claims, lines, payments, amount, columnCount };

constexpr std::array<const char*, columnCount> titles = {"Group", "Reason", "Claims", "Service lines", "Payments",
                                                         "Amount"};

// The claims' rows first, then the provider rows; a provider row has no
// claims or lines, a claims' row no payments.
QString cell(const ERAReport::AdjustmentsByReason& table, std::size_t row, int column) {
  if (row < table.reasons.size()) {
    const ERAReport::ReasonTotal& total = table.reasons[row];
    switch (column) {
      case group: return qText(displayText(total.group));
      case reason: return qText(displayText(total.reason));
      case claims: return QString::number(total.claims);
      case lines: return QString::number(total.lines);
      case amount: return qText(detailLines::dollars(total.cents));
      default: return {};
    }
  }
  // The row must be below rowsOf(table). With 3 reasons, row 4 is providers[1].
  const ERAReport::ProviderReasonTotal& total = table.providers[row - table.reasons.size()];
  switch (column) {
    case group: return qText(WindowText::providerGroup);
    case reason: return qText(displayText(total.reason));
    case payments: return QString::number(total.payments);
    case amount: return qText(detailLines::dollars(total.cents));
    default: return {};
  }
}

// Takes its fields from cell(), as data() does, so that a change to a cell's text reaches the
// copied text too.
QString line(const ERAReport::AdjustmentsByReason& table, std::size_t row) {
  return tabSeparatedLine(columnCount, [&](int column) { return cell(table, row, column); });
}

std::size_t rowsOf(const ERAReport::AdjustmentsByReason& table) {
  return table.reasons.size() + table.providers.size();
}

}  // namespace

/// The rows, read-only.
class AdjustmentsModel final : public RowListModel {
public:
  explicit AdjustmentsModel(QObject* parent) : RowListModel(titles, parent) {}

  // The reset makes an attached view drop its current row and selection, since old row numbers
  // mean nothing in the new table. showAdjustments therefore sets the current row again
  // afterwards.
  void setTable(ERAReport::AdjustmentsByReason table) {
    beginResetModel();
    table_ = std::move(table);
    endResetModel();
  }
  const ERAReport::AdjustmentsByReason& table() const { return table_; }

  int rowCount(const QModelIndex& parent = {}) const final {
    // A valid parent is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : static_cast<int>(rowsOf(table_));
  }
  QVariant data(const QModelIndex& index, int role) const final {
    // Turns away an invalid index or one outside the table, so cell() gets a row it can look up.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    switch (role) {
      case Qt::DisplayRole: return cell(table_, static_cast<std::size_t>(index.row()), index.column());
      case Qt::TextAlignmentRole:
        return index.column() >= claims ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
      default: return {};
    }
  }

private:
  ERAReport::AdjustmentsByReason table_;
};

// Line breaks stand between rows only, with none after the last; an empty table gives an empty
// text.
QString adjustmentsText(const ERAReport::AdjustmentsByReason& adjustments) {
  QStringList text;
  for (std::size_t row = 0; row < rowsOf(adjustments); ++row) text << line(adjustments, row);
  return text.join(u'\n');
}

AdjustmentsWindow::AdjustmentsWindow(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("adjustmentsWindow"));
  setWindowTitle(QStringLiteral("Adjustments by Reason"));
  setAccessibleName(qText(WindowText::adjustmentsHeading));
  setSizeGripEnabled(true);
  resize(640, 420);

  // The text is fixed here, and later only its visibility changes.
  summary_ = new QLabel(qText(ERAReport::adjustmentsTooLargeText), this);
  summary_->setObjectName(QStringLiteral("adjustmentsSummary"));
  summary_->setTextFormat(Qt::PlainText);
  summary_->hide();

  model_ = new AdjustmentsModel(this);
  table_ = new QTableView(this);
  table_->setObjectName(QStringLiteral("adjustmentsTable"));
  table_->setAccessibleName(qText(WindowText::adjustmentsHeading));
  table_->setAccessibleDescription(
      QStringLiteral("Each group and reason code with its claims, service lines and amount, then the provider "
                     "adjustments by reason. Enter selects the next claim with the row's reason; Ctrl+C copies "
                     "the selected rows as tab-separated text."));
  table_->setModel(model_);
  setUpRowList(table_, QStringLiteral("copyAdjustmentsAction"), [this] { copySelected(); });
  table_->horizontalHeader()->setStretchLastSection(false);
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // Enter on a row, as the button does, and a double click; not the view's
  // own activation, which some styles give a single click that only selects.
  auto* next = new QAction(QStringLiteral("Next Claim with This Reason"), table_);
  next->setObjectName(QStringLiteral("nextClaimAction"));
  next->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
  // The keys act only while the table itself has the focus, so Return on a focused button still
  // reaches that button.
  next->setShortcutContext(Qt::WidgetShortcut);
  table_->addAction(next);
  connect(next, &QAction::triggered, this, &AdjustmentsWindow::requestNextClaim);
  connect(table_, &QTableView::doubleClicked, this, &AdjustmentsWindow::requestNextClaim);
  // Connected after setModel, which gives the view a new selection model; a connection to an
  // earlier one would miss the changes. The slot takes no arguments and asks for the current row
  // itself.
  connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          &AdjustmentsWindow::currentRowChanged);

  QDialogButtonBox* buttons = rowListButtons(this, [this] { copyAll(); });
  nextClaim_ = buttons->addButton(QStringLiteral("Next Claim with This Reason"), QDialogButtonBox::ActionRole);
  nextClaim_->setObjectName(QStringLiteral("nextClaimButton"));
  nextClaim_->setAccessibleName(QStringLiteral("Next Claim with This Reason"));
  // In a dialog a push button is otherwise auto-default and could answer Enter pressed elsewhere.
  nextClaim_->setAutoDefault(false);
  nextClaim_->setEnabled(false);
  connect(nextClaim_, &QPushButton::clicked, this, &AdjustmentsWindow::requestNextClaim);

  auto* column = new QVBoxLayout(this);
  column->addWidget(summary_);
  column->addWidget(table_, 1);
  column->addWidget(buttons);
}

// The model, the label and the table have this dialog as their parent, so Qt deletes them with it.
AdjustmentsWindow::~AdjustmentsWindow() = default;

void AdjustmentsWindow::showAdjustments(std::optional<ERAReport::AdjustmentsByReason> adjustments) {
  summary_->setVisible(!adjustments);
  // Without a table an empty one is set, which clears the rows of an earlier review. The argument
  // is moved from, so its rows are to be read from the model after this.
  model_->setTable(adjustments ? std::move(*adjustments) : ERAReport::AdjustmentsByReason{});
  if (model_->rowCount() > 0) {
    // NoUpdate makes the first row current without selecting it, so Enter has a row to act on at
    // once.
    table_->selectionModel()->setCurrentIndex(model_->index(0, 0), QItemSelectionModel::NoUpdate);
  }
  // Called directly because the reset drops the old current row without a signal, and an empty
  // table sets no new one; the button would keep its former state.
  currentRowChanged();
}

void AdjustmentsWindow::currentRowChanged() {
  // A provider's reason is on no claim.
  const QModelIndex current = table_->selectionModel()->currentIndex();
  // With 3 reasons and 2 providers, rows 0 to 2 enable the button and rows 3 and 4 disable it.
  nextClaim_->setEnabled(current.isValid() &&
                         static_cast<std::size_t>(current.row()) < model_->table().reasons.size());
}

// Enter and a double click arrive here whatever the button's state, so the tests for a current row
// and for a claims' row are made again.
void AdjustmentsWindow::requestNextClaim() {
  const QModelIndex current = table_->selectionModel()->currentIndex();
  if (!current.isValid()) return;
  const auto row = static_cast<std::size_t>(current.row());
  const ERAReport::AdjustmentsByReason& table = model_->table();
  if (row >= table.reasons.size()) return;
  emit nextClaimRequested(table.reasons[row].group, table.reasons[row].reason);
}

QString AdjustmentsWindow::selectedText() const {
  QStringList text;
  for (const int row : selectedRows(*table_)) text << line(model_->table(), static_cast<std::size_t>(row));
  return text.join(u'\n');
}

void AdjustmentsWindow::copySelected() const { copyRows(selectedText()); }

// Reads the model and not the selection, which stays as it is.
void AdjustmentsWindow::copyAll() const { copyRows(adjustmentsText(model_->table())); }
