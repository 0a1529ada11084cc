// The window's commands that the menus reach, and where the keys go: the
// claims table takes them with the first claims and whenever a command
// selects a claim, so that the arrow keys move on from there.

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QStackedWidget>

#include "views/AdjustmentsWindow.h"
#include "views/ClaimsTableView.h"
#include "views/DetailsView.h"
#include "views/FindBar.h"
#include "views/MainWindow.h"
#include "views/MenuBar.h"

void MainWindow::buildMenus() {
  WindowCommands commands;
  commands.importFiles = [this] { runImport(); };
  commands.loadSample = [this] {
    if (workbench_.canLoadSample()) workbench_.loadSample();
  };
  commands.exportCSV = [this] {
    if (workbench_.canExport()) workbench_.exportReport(workbench_.masked());
  };
  commands.exportRedactedCSV = [this] {
    if (workbench_.canExport()) workbench_.exportReport(true);
  };
  commands.exportWorkbook = [this] {
    if (workbench_.canExport()) workbench_.exportReport(workbench_.masked(), ReportFormat::workbook);
  };
  commands.exportPdf = [this] { exportPdf(); };
  commands.print = [this] { printPaper(); };
  commands.clear = [this] {
    if (workbench_.canClear()) workbench_.clear();
  };
  commands.quit = [this] { close(); };
  commands.copy = [this] { copyFromFocus(); };
  commands.canCopy = [this] { return canCopy(); };
  commands.find = [this] { findBar_->open(); };
  commands.findNext = [this] { findBar_->findNext(); };
  commands.findPrevious = [this] { findBar_->findPrevious(); };
  commands.hideIdentifiers = [this](bool on) { workbench_.setMasked(on); };
  commands.showFailures = [this] { showFailures(); };
  commands.nextFinding = [this] { selectNextFinding(true); };
  commands.previousFinding = [this] { selectNextFinding(false); };
  commands.firstClaim = [this] { goToClaim(true); };
  commands.lastClaim = [this] { goToClaim(false); };
  menus_ = new MenuBar(std::move(commands), this);
  setMenuBar(menus_);

  // A match chosen from the field leaves the keys there, to type on or press Enter again.
  connect(findBar_, &FindBar::matchSelected, this, [this] {
    if (!findBar_->isAncestorOf(QApplication::focusWidget())) takeKeysToTable();
  });
  connect(findBar_, &FindBar::closed, this, &MainWindow::takeKeysToTable);
}

bool MainWindow::hasFailures() const { return !workbench_.failures().empty(); }

void MainWindow::claimsArrived() {
  const std::size_t rows = workbench_.claimRows().size();
  const bool first = claimRowsShown_ == 0 && rows > 0;
  claimRowsShown_ = rows;
  if (!first) return;
  // However the intake started, the review starts at its first claim, with the keys in the table.
  tableFocusPending_ = true;
  if (!workbench_.selected()) workbench_.setSelected(0);
  focusTableWhenShown();
}

void MainWindow::focusTableWhenShown() {
  if (!tableFocusPending_ || !isVisible()) return;
  tableFocusPending_ = false;
  takeKeysToTable();
}

void MainWindow::takeKeysToTable() {
  if (contentArea_->currentWidget() == static_cast<QWidget*>(splitView_) && table_->isVisible()) table_->setFocus(Qt::OtherFocusReason);
}

void MainWindow::selectNextFinding(bool forward) {
  const std::optional<std::int64_t> row =
      nextFinding(workbench_.claimRows(), workbench_.findings(), workbench_.selected(), forward);
  if (!row) {
    sayForAMoment(QStringLiteral("Nothing needs a look."));
    return;
  }
  workbench_.setSelected(row);
  takeKeysToTable();
}

void MainWindow::showAdjustments() {
  if (adjustmentsWindow_ == nullptr) {
    adjustmentsWindow_ = new AdjustmentsWindow(this);
    connect(adjustmentsWindow_, &AdjustmentsWindow::nextClaimRequested, this,
            &MainWindow::selectNextClaimWithReason);
  }
  adjustmentsWindow_->showAdjustments(workbench_.adjustments());
  adjustmentsWindow_->show();
  adjustmentsWindow_->raise();
  adjustmentsWindow_->activateWindow();
}

void MainWindow::selectNextClaimWithReason(const std::string& group, const std::string& reason) {
  // Walks the claims once at most, on a click: the table stays where it is
  // while the keys stay in the adjustments' window for the next one.
  const std::optional<std::int64_t> row =
      nextClaimWithReason(workbench_.claimRows(), workbench_.transactions(), group, reason, workbench_.selected());
  if (row) workbench_.setSelected(row);
}

void MainWindow::goToClaim(bool first) {
  const std::size_t rows = workbench_.claimRows().size();
  if (rows == 0) return;
  workbench_.setSelected(static_cast<std::int64_t>(first ? 0 : rows - 1));
  takeKeysToTable();
}

bool MainWindow::canCopy() const {
  QWidget* target = menus_->lastFocus();
  if (target == nullptr || !target->isVisible()) return false;
  if (auto* details = qobject_cast<DetailsView*>(target)) return details->hasSelection();
  if (target == table_) return table_->keyCell().isValid();
  if (auto* line = qobject_cast<QLineEdit*>(target)) return line->hasSelectedText();
  if (auto* view = qobject_cast<QAbstractItemView*>(target)) {
    return view->selectionModel() != nullptr && view->selectionModel()->hasSelection();
  }
  if (auto* label = qobject_cast<QLabel*>(target)) return label->hasSelectedText();
  return false;
}

void MainWindow::copyFromFocus() {
  QWidget* target = menus_->lastFocus();
  if (target == nullptr || !target->isVisible()) return;
  if (auto* details = qobject_cast<DetailsView*>(target)) {
    details->copy();
  } else if (target == table_) {
    const QModelIndex cell = table_->keyCell();
    if (cell.isValid()) QGuiApplication::clipboard()->setText(cell.data().toString());
  } else if (auto* line = qobject_cast<QLineEdit*>(target)) {
    line->copy();
  } else {
    // Any other view (a list's rows, a label's text) copies as its own key does.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QCoreApplication::sendEvent(target, &press);
  }
}
