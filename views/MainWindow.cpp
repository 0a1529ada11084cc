// The window over the workbench: files chosen, dropped or handed over go to
// it, and each change it reports redraws the table, the details, the find
// bar, the status and the commands. The layout is built in
// MainWindowLayout.cpp, the status row in MainWindowStatus.cpp, the menus'
// commands in MainWindowCommands.cpp and "Print…" and "Export PDF…" in
// MainWindowPaper.cpp.

#include "views/MainWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <filesystem>
#include <string>
#include <vector>

#include "views/AdjustmentsWindow.h"
#include "views/ClaimsTableModel.h"
#include "views/ClaimsTableView.h"
#include "views/DetailsView.h"
#include "views/FindBar.h"
#include "views/MenuBar.h"
#include "views/Presentation.h"
#include "views/Styles.h"
#include "views/WindowAccessible.h"

namespace {

constexpr QSize defaultSize(1000, 700);

// Keeps names outside ASCII intact: Windows takes the wide string as it is, other systems the
// bytes in the encoding that Qt uses for file names.
std::filesystem::path toPath(const QString& localFile) {
#ifdef Q_OS_WIN
  return std::filesystem::path(localFile.toStdWString());
#else
  const QByteArray bytes = QFile::encodeName(localFile);
  return std::filesystem::path(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
#endif
}

// A drag is taken only when it carries local files and nothing else.
std::optional<std::vector<std::filesystem::path>> localFiles(const QMimeData* mime) {
  if (mime == nullptr || !mime->hasUrls()) return std::nullopt;
  const QList<QUrl> urls = mime->urls();
  if (urls.isEmpty()) return std::nullopt;
  std::vector<std::filesystem::path> paths;
  paths.reserve(static_cast<std::size_t>(urls.size()));
  for (const QUrl& url : urls) {
    // One address that is not a local file turns down the whole drag; no part of it is taken.
    if (!url.isLocalFile()) return std::nullopt;
    paths.push_back(toPath(url.toLocalFile()));
  }
  return paths;
}

}  // namespace

std::optional<QList<QUrl>> chooseFilesWithDialog(QWidget* parent) {
  // Every file is offered; the extension is checked when the file is read.
  const QList<QUrl> urls = QFileDialog::getOpenFileUrls(
      parent, QStringLiteral("Import 835 Files"), QUrl(),
      QStringLiteral("All files (*);;X12 835 files (*.835 *.edi *.txt)"), nullptr, QFileDialog::Options(),
      {QStringLiteral("file")});
  // A cancelled dialog gives an empty list, which callers get as no value.
  if (urls.isEmpty()) return std::nullopt;
  return urls;
}

MainWindow::MainWindow(Workbench& workbench, QWidget* parent)
    : QMainWindow(parent),
      workbench_(workbench),
      chooseFiles_(chooseFilesWithDialog),
      choosePaperScope_(chooseScopeWithDialog),
      previewPages_(previewWithDialog),
      choosePrinter_(choosePrinterWithDialog) {
  installWindowAccessible();
  setObjectName(QStringLiteral("workbench"));
  setWindowTitle(qText(WindowText::title));
  setAcceptDrops(true);

  // The order matters: the menus and styles come once the content is there, and the first
  // stateChanged() below needs all of them.
  buildContent();
  buildMenus();
  applyStyles();
  resize(defaultSize);

  workbench_.setOnChange([this](WorkbenchChange what) { stateChanged(what); });
  // Nothing has been reported yet, so every kind of change is named once to fill the widgets from
  // the workbench's present state.
  stateChanged(WorkbenchChange::transactions | WorkbenchChange::selection | WorkbenchChange::masked |
               WorkbenchChange::activity | WorkbenchChange::status);
}

// The callback holds this window's address and the workbench is not owned by it, so it is taken
// back before the widgets go.
MainWindow::~MainWindow() { workbench_.setOnChange({}); }

// An empty chooser is allowed: runImport() then acts as if the dialog had been cancelled.
void MainWindow::setFileChooser(FileChooser chooser) { chooseFiles_ = std::move(chooser); }

void MainWindow::setFolderOpener(FolderOpener opener) { openFolder_ = std::move(opener); }

void MainWindow::setPaperScopeChooser(PaperScopeChooser chooser) { choosePaperScope_ = std::move(chooser); }

void MainWindow::setPrintPreviewer(PrintPreviewer previewer) { previewPages_ = std::move(previewer); }

void MainWindow::setPrinterChooser(PrinterChooser chooser) { choosePrinter_ = std::move(chooser); }

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // Only watches the two resizes; the events still go on to their widgets.
  if (watched == table_->viewport() && event->type() == QEvent::Resize) fitColumns();
  if (watched == status_ && event->type() == QEvent::Resize) fitStatus();
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::StyleChange:
      if (status_ != nullptr) applyStyles();  // not while the constructor builds the widgets
      break;
    default: break;
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Closing ends the review: an export under way leaves no file behind.
  workbench_.cancelExport();
  QMainWindow::closeEvent(event);
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  std::vector<std::string> arguments;
  const QStringList all = QCoreApplication::arguments();
  arguments.reserve(static_cast<std::size_t>(all.size()));
  for (const QString& argument : all) arguments.push_back(argument.toStdString());
  // Qt sends a show event at every show, not only the first, so the workbench is asked each time
  // with the same arguments.
  workbench_.reviewSampleIfRequested(arguments);
  focusTableWhenShown();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Files dropped during an export are read after it.
  if (!workbench_.reading() && localFiles(event->mimeData())) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
  // Asked again at each move, since reading may have begun after the drag entered the window.
  if (!workbench_.reading() && localFiles(event->mimeData())) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void MainWindow::dropEvent(QDropEvent* event) {
  const auto files = localFiles(event->mimeData());
  // The workbench has the last word: a drop that it refuses is ignored, like one with other
  // content.
  if (files && workbench_.acceptDrop(*files)) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void MainWindow::runImport() {
  if (!workbench_.canImport() || workbench_.importing()) return;
  // Told before the chooser opens, because a dialog runs its own event loop and a second import
  // could be asked for meanwhile. Every way out below then ends the import with exactly one call:
  // cancelled, failed or completed.
  workbench_.beginImport();
  const std::optional<QList<QUrl>> chosen = chooseFiles_ ? chooseFiles_(this) : std::nullopt;
  if (!chosen) {
    workbench_.importerCancelled();
    return;
  }
  std::vector<std::filesystem::path> locations;
  locations.reserve(static_cast<std::size_t>(chosen->size()));
  for (const QUrl& url : *chosen) {
    if (!url.isLocalFile()) {
      // A single choice that is not a local file fails the import as a whole; the paths gathered
      // so far are dropped.
      workbench_.importerFailed();
      return;
    }
    locations.push_back(toPath(url.toLocalFile()));
  }
  workbench_.importerCompleted(locations);
}

// Brings the widgets in line with the workbench, in a fixed order: the table's model first, then
// the details, the table's selection, the find bar and last the status and commands. Several
// changes may come in one call, and each part is redrawn by the widest change that touches it.
void MainWindow::stateChanged(WorkbenchChange what) {
  const bool transactions = touches(what, WorkbenchChange::transactions);
  const bool masked = touches(what, WorkbenchChange::masked);
  const bool selection = touches(what, WorkbenchChange::selection);
  if (transactions) {
    // A reset clears the table's selection; that is not the user's choice.
    QScopedValueRollback guard(syncingSelection_, true);
    model_->transactionsChanged();
  }
  if (masked) model_->maskedChanged();
  if (transactions) {
    // This call already carries the switch and the selected claim, so the two narrower branches
    // are skipped.
    details_->showItems(workbench_.transactions(), workbench_.paymentSums(), workbench_.findings(),
                        workbench_.adjustments(), workbench_.masked(), selectedClaimDetails());
    // An open table follows the review.
    if (adjustmentsWindow_ != nullptr && adjustmentsWindow_->isVisible()) {
      adjustmentsWindow_->showAdjustments(workbench_.adjustments());
    }
  } else if (masked) {
    details_->showMasked(workbench_.masked());
    // The switch and the selection may change together; showMasked() is not given the newly
    // selected claim, so its items follow.
    if (selection) {
      details_->showClaimItems(selectedClaimDetails());
    }
  } else if (selection) {
    details_->showClaimItems(selectedClaimDetails());
  }
  // A newly selected claim is brought into view; a cleared one leaves the column where it is.
  if (selection) details_->scrollToClaim();
  // After the model's reset, which has cleared the table's selection, the workbench's selection is
  // put back.
  if (transactions || selection) selectionToTable();
  // The query and count are renewed before the bar hears of the selection. If the count then
  // stands at the selected row, selectionChanged() has nothing left to do.
  if (transactions || masked) findBar_->reviewChanged();
  if (selection) findBar_->selectionChanged();
  refreshItems();
  if (transactions) claimsArrived();
}

ClaimDetails MainWindow::selectedClaimDetails() const {
  // The leading :: reaches the free function; without it the name would mean this member, which
  // takes no arguments.
  return ::selectedClaimDetails(workbench_.transactions(), workbench_.claimRows(), workbench_.findings(),
                                workbench_.selected(), workbench_.masked());
}

void MainWindow::refreshItems() {
  // An export shows its own bar beside the status, not the spinner.
  const WindowItems items =
      windowItems(!workbench_.transactions().empty(), workbench_.reading(), !workbench_.status().empty());
  hint_->setVisible(items.hint);
  spinner_->setVisible(items.spinner);
  contentArea_->setCurrentWidget(items.placeholder ? placeholder_ : static_cast<QWidget*>(splitView_));
  // Shown before its text changes, so that the change is announced from a shown line.
  if (items.statusLine) status_->setVisible(true);
  showStatus();
  // Hidden only after showStatus() has run, the counterpart of showing the line before it.
  if (!items.statusLine) status_->setVisible(false);
  refreshStatusControls();

  importButton_->setEnabled(workbench_.canImport());
  sampleButton_->setEnabled(workbench_.canLoadSample());
  clearButton_->setEnabled(workbench_.canClear());
  exportButton_->setEnabled(workbench_.canExport());
  exportRedactedButton_->setEnabled(workbench_.canExport());
  menus_->setAvailability(commandAvailability(workbench_, hasFailures()));
  // Setting the switch from the workbench would otherwise send its signal as if the user had
  // flipped it.
  const QSignalBlocker quiet(maskSwitch_);
  maskSwitch_->setChecked(workbench_.masked());
}

void MainWindow::selectionFromTable() {
  // The table is being brought in line with the workbench; passing that on would overwrite the
  // selection it is meant to show.
  if (syncingSelection_) return;
  const QModelIndexList rows = table_->selectionModel()->selectedRows();
  // The first selected row stands for the selection, and none selected clears the workbench's.
  workbench_.setSelected(rows.isEmpty() ? std::nullopt : std::optional<std::int64_t>(rows.first().row()));
}

void MainWindow::selectionToTable() {
  const QScopedValueRollback guard(syncingSelection_, true);
  QItemSelectionModel* selection = table_->selectionModel();
  const std::optional<std::int64_t> selected = workbench_.selected();
  // A negative row or one past the model's end counts as no selection and clears the table's. The
  // check also keeps the row within an int for the cast.
  if (selected && *selected >= 0 && *selected < model_->rowCount()) {
    const int row = static_cast<int>(*selected);
    // When the change came from the table itself, the row is already the only one selected;
    // leaving it alone keeps the view from scrolling under the user.
    if (!selection->isRowSelected(row, {}) || selection->selectedRows().size() != 1) {
      const QModelIndex index = model_->index(row, 0);
      table_->selectCurrentRow(index);
      table_->scrollTo(index);
    }
  } else if (selection->hasSelection()) {
    selection->clearSelection();
  }
}
