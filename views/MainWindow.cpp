#include "views/MainWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QTextLayout>
#include <QVBoxLayout>
#include <filesystem>
#include <string>
#include <vector>

#include "views/ClaimsTableModel.h"
#include "views/ClaimsTableView.h"
#include "views/DetailsView.h"
#include "views/ExportActivity.h"
#include "views/FailuresWindow.h"
#include "views/FindBar.h"
#include "views/Icons.h"
#include "views/MenuBar.h"
#include "views/Presentation.h"
#include "views/Styles.h"
#include "views/WindowAccessible.h"

namespace {

constexpr int padding = 20;
constexpr int itemSpacing = 16;
constexpr int headerSpacing = 3;
constexpr QSize defaultSize(1000, 700);
constexpr QSize minimumContentSize(760, 540);
constexpr int claimsMinimumWidth = 470;
constexpr int detailsMinimumWidth = 245;
constexpr int statusColumnMinimum = 45;
constexpr int statusColumnIdeal = 55;
// However many files failed, the status keeps the table in view.
constexpr int maximumStatusLines = 3;

const QString idleStatusDescription = QStringLiteral("The result of the last intake or export.");

// The content never shrinks below its fixed minimum, nor below what its
// controls need at the current font.
class Content final : public QWidget {
public:
  using QWidget::QWidget;
  QSize minimumSizeHint() const final { return QWidget::minimumSizeHint().expandedTo(minimumContentSize); }
};

QLabel* plainLabel(std::string_view text, const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));  // first: assistive technology may ask for the label at once
  label->setTextFormat(Qt::PlainText);  // status texts come from files; no markup
  label->setText(qText(text));
  return label;
}

QPushButton* commandButton(std::string_view text, const char* name, QWidget* parent) {
  auto* button = new QPushButton(qText(text), parent);
  button->setObjectName(QLatin1String(name));
  button->setAccessibleName(qText(text));
  button->setFocusPolicy(Qt::StrongFocus);  // reachable with Tab on every platform
  button->setAutoDefault(false);
  return button;
}

void setSecondary(QLabel* label, const QPalette& palette) {
  QPalette own = label->palette();
  own.setColor(QPalette::WindowText, secondaryColor(palette));
  label->setPalette(own);
}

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
    if (!url.isLocalFile()) return std::nullopt;
    paths.push_back(toPath(url.toLocalFile()));
  }
  return paths;
}

}  // namespace

QString elidedToLines(const QString& text, const QFont& font, int width, int maximumLines) {
  if (width <= 0 || maximumLines <= 0 || text.isEmpty()) return text;
  // Laid out as the label wraps plain text: at word boundaries.
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  int lines = 0;
  int lastStart = 0;
  for (QTextLine line = layout.createLine(); line.isValid() && lines <= maximumLines; line = layout.createLine()) {
    line.setLineWidth(width);
    if (lines == maximumLines - 1) lastStart = line.textStart();
    ++lines;
  }
  layout.endLayout();
  if (lines <= maximumLines) return text;
  const QString last = QFontMetrics(font).elidedText(text.mid(lastStart), Qt::ElideRight, width);
  return text.left(lastStart) + last;
}

std::optional<QList<QUrl>> chooseFilesWithDialog(QWidget* parent) {
  // Every file is offered; the extension is checked when the file is read.
  const QList<QUrl> urls = QFileDialog::getOpenFileUrls(
      parent, QStringLiteral("Import 835 Files"), QUrl(),
      QStringLiteral("All files (*);;X12 835 files (*.835 *.edi *.txt)"), nullptr, QFileDialog::Options(),
      {QStringLiteral("file")});
  if (urls.isEmpty()) return std::nullopt;
  return urls;
}

MainWindow::MainWindow(Workbench& workbench, QWidget* parent)
    : QMainWindow(parent), workbench_(workbench), chooseFiles_(chooseFilesWithDialog) {
  installWindowAccessible();
  setObjectName(QStringLiteral("workbench"));
  setWindowTitle(qText(WindowText::title));
  setAcceptDrops(true);

  auto* content = new Content(this);
  content->setObjectName(QStringLiteral("content"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(padding, padding, padding, padding);
  column->setSpacing(itemSpacing);

  buildHeader(content);
  auto* header = new QVBoxLayout;
  header->setSpacing(headerSpacing);
  header->addWidget(title_);
  header->addWidget(subtitle_);
  column->addLayout(header);

  importButton_ = commandButton(WindowText::importFiles, "importButton", content);
  sampleButton_ = commandButton(WindowText::loadSample, "sampleButton", content);
  clearButton_ = commandButton(WindowText::clear, "clearButton", content);
  maskSwitch_ = new QCheckBox(qText(WindowText::hideIdentifiers), content);
  maskSwitch_->setObjectName(QStringLiteral("maskSwitch"));
  maskSwitch_->setAccessibleName(qText(WindowText::hideIdentifiers));
  maskSwitch_->setFocusPolicy(Qt::StrongFocus);
  exportButton_ = commandButton(WindowText::exportCSV, "exportButton", content);
  exportRedactedButton_ = commandButton(WindowText::exportRedactedCSV, "exportRedactedButton", content);

  importButton_->setToolTip(QStringLiteral("Open one or more 835 files (%1)")
                                .arg(QKeySequence(QKeySequence::Open).toString(QKeySequence::NativeText)));

  commands_ = new QHBoxLayout;
  QHBoxLayout* commands = commands_;
  commands->addWidget(importButton_);
  commands->addWidget(sampleButton_);
  commands->addWidget(clearButton_);
  commands->addStretch(1);
  commands->addWidget(maskSwitch_);
  commands->addWidget(exportButton_);
  commands->addWidget(exportRedactedButton_);
  column->addLayout(commands);

  hint_ = plainLabel(WindowText::hint, "hint", content);
  hint_->setWordWrap(true);
  column->addWidget(hint_);

  spinner_ = new QProgressBar(content);
  spinner_->setObjectName(QStringLiteral("spinner"));
  spinner_->setRange(0, 0);  // indeterminate
  spinner_->setTextVisible(false);
  spinner_->setAccessibleName(QStringLiteral("Reading files"));
  column->addWidget(spinner_, 0, Qt::AlignLeft);

  contentArea_ = new QStackedWidget(content);
  contentArea_->setObjectName(QStringLiteral("contentArea"));
  contentArea_->addWidget(buildPlaceholder());
  contentArea_->addWidget(buildSplitView());
  column->addWidget(contentArea_, 1);

  buildStatusRow(content, column);

  setCentralWidget(content);

  QWidget::setTabOrder(importButton_, sampleButton_);
  QWidget::setTabOrder(sampleButton_, clearButton_);
  QWidget::setTabOrder(clearButton_, maskSwitch_);
  QWidget::setTabOrder(maskSwitch_, exportButton_);
  QWidget::setTabOrder(exportButton_, exportRedactedButton_);
  QWidget::setTabOrder(exportRedactedButton_, findBar_);
  QWidget::setTabOrder(findBar_->lastInTabOrder(), table_);
  QWidget::setTabOrder(table_, details_);

  connect(importButton_, &QPushButton::clicked, this, &MainWindow::runImport);
  connect(sampleButton_, &QPushButton::clicked, this, [this] {
    if (workbench_.canLoadSample()) workbench_.loadSample();
  });
  connect(clearButton_, &QPushButton::clicked, this, [this] {
    if (workbench_.canClear()) workbench_.clear();
  });
  connect(maskSwitch_, &QCheckBox::toggled, this, [this](bool on) { workbench_.setMasked(on); });
  connect(exportButton_, &QPushButton::clicked, this, [this] {
    if (workbench_.canExport()) workbench_.exportReport(workbench_.masked());
  });
  connect(exportRedactedButton_, &QPushButton::clicked, this, [this] {
    if (workbench_.canExport()) workbench_.exportReport(true);
  });

  buildMenus();
  applyStyles();
  resize(defaultSize);

  workbench_.setOnChange([this](WorkbenchChange what) { stateChanged(what); });
  stateChanged(WorkbenchChange::transactions | WorkbenchChange::selection | WorkbenchChange::masked |
               WorkbenchChange::activity | WorkbenchChange::status);
}

MainWindow::~MainWindow() { workbench_.setOnChange({}); }

void MainWindow::setFileChooser(FileChooser chooser) { chooseFiles_ = std::move(chooser); }

void MainWindow::setFolderOpener(FolderOpener opener) { openFolder_ = std::move(opener); }

void MainWindow::buildStatusRow(QWidget* content, QVBoxLayout* column) {
  status_ = plainLabel({}, "status", content);
  status_->setWordWrap(true);
  // Its accessible name is its whole text, so that a change of status is announced.
  status_->setAccessibleDescription(idleStatusDescription);
  status_->installEventFilter(this);  // cut again to the new width

  failuresButton_ = commandButton("Show failures\u2026", "failuresButton", content);
  failuresButton_->setAccessibleDescription(
      QStringLiteral("Lists every file that failed, with its folder and message."));
  failuresButton_->setVisible(false);
  connect(failuresButton_, &QPushButton::clicked, this, &MainWindow::showFailures);
  folderButton_ = commandButton("Show in Folder", "showInFolderButton", content);
  folderButton_->setAccessibleDescription(QStringLiteral("Opens the folder of the exported report."));
  folderButton_->setVisible(false);
  openFolder_ = [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
  connect(folderButton_, &QPushButton::clicked, this, [this] {
    const std::filesystem::path& folder = workbench_.exportedFolder();
    if (!folder.empty() && openFolder_) openFolder_(QFile::decodeName(QByteArray::fromStdString(folder.string())));
  });

  // The export's bar and "Cancel" keep their place, shown or not, so the
  // row is never empty and nothing moves when an export starts or ends.
  exportActivity_ = new ExportActivity(workbench_, content);
  cancelExportAction_ = new QAction(QStringLiteral("Cancel Export"), this);
  cancelExportAction_->setObjectName(QStringLiteral("cancelExportAction"));
  cancelExportAction_->setShortcut(QKeySequence(Qt::Key_Escape));
  cancelExportAction_->setShortcutContext(Qt::WindowShortcut);
  cancelExportAction_->setEnabled(false);  // a disabled action leaves Escape to the others
  addAction(cancelExportAction_);
  connect(cancelExportAction_, &QAction::triggered, this, [this] { workbench_.cancelExport(); });

  auto* statusRow = new QHBoxLayout;
  statusRow->addWidget(status_, 1);
  statusRow->addWidget(failuresButton_, 0, Qt::AlignTop);
  statusRow->addWidget(folderButton_, 0, Qt::AlignTop);
  statusRow->addWidget(exportActivity_, 0, Qt::AlignTop);
  column->addLayout(statusRow);
}

void MainWindow::showFailures() {
  if (failuresWindow_ == nullptr) failuresWindow_ = new FailuresWindow(this);
  failuresWindow_->showFailures(workbench_.failures());
  failuresWindow_->show();
  failuresWindow_->raise();
  failuresWindow_->activateWindow();
}

void MainWindow::refreshStatusControls() {
  failuresButton_->setVisible(!workbench_.failures().empty());
  folderButton_->setVisible(!workbench_.exportedFolder().empty());
  exportActivity_->refresh();
  cancelExportAction_->setEnabled(workbench_.exporting() && !workbench_.exportCancelled());
  // An open list follows the last intake.
  if (failuresWindow_ != nullptr && failuresWindow_->isVisible()) failuresWindow_->showFailures(workbench_.failures());
}

void MainWindow::buildHeader(QWidget* content) {
  title_ = plainLabel(WindowText::title, "title", content);
  subtitle_ = plainLabel(WindowText::subtitle, "subtitle", content);
}

QWidget* MainWindow::buildPlaceholder() {
  placeholder_ = new QWidget;
  placeholder_->setObjectName(QStringLiteral("placeholder"));
  placeholder_->setAccessibleName(qText(WindowText::placeholderTitle));
  auto* layout = new QVBoxLayout(placeholder_);
  layout->setSpacing(8);
  placeholderIcon_ = new QLabel(placeholder_);
  placeholderIcon_->setObjectName(QStringLiteral("placeholderIcon"));
  placeholderIcon_->setAccessibleName(QStringLiteral("Tray with a downward arrow"));
  placeholderIcon_->setAlignment(Qt::AlignCenter);
  placeholderTitle_ = plainLabel(WindowText::placeholderTitle, "placeholderTitle", placeholder_);
  placeholderTitle_->setAlignment(Qt::AlignCenter);
  placeholderDescription_ = plainLabel(WindowText::placeholderDescription, "placeholderDescription", placeholder_);
  placeholderDescription_->setAlignment(Qt::AlignCenter);
  placeholderDescription_->setWordWrap(true);
  layout->addStretch(1);
  layout->addWidget(placeholderIcon_);
  layout->addSpacing(4);
  layout->addWidget(placeholderTitle_);
  layout->addWidget(placeholderDescription_);
  layout->addStretch(1);
  return placeholder_;
}

QWidget* MainWindow::buildSplitView() {
  splitView_ = new QSplitter(Qt::Horizontal);
  splitView_->setObjectName(QStringLiteral("splitView"));
  splitView_->setAccessibleName(QStringLiteral("Claims and details"));
  splitView_->setChildrenCollapsible(false);
  // Both panes' minimums (715) and the handle fit the minimum content width.
  splitView_->setHandleWidth(qMin(splitView_->handleWidth(), 5));

  // The find bar sits above the table, in the table's pane.
  auto* claimsPane = new QWidget(splitView_);
  claimsPane->setObjectName(QStringLiteral("claimsPane"));
  auto* claimsColumn = new QVBoxLayout(claimsPane);
  claimsColumn->setContentsMargins(0, 0, 0, 0);
  findBar_ = new FindBar(workbench_, claimsPane);
  claimsColumn->addWidget(findBar_);
  table_ = new ClaimsTableView(claimsPane);
  claimsColumn->addWidget(table_, 1);
  table_->setObjectName(QStringLiteral("claimsTable"));
  table_->setAccessibleName(QStringLiteral("Claims"));
  table_->setAccessibleDescription(QStringLiteral("Every claim of every loaded payment; select one to see its details."));
  model_ = new ClaimsTableModel(workbench_, table_);
  table_->setModel(model_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSortingEnabled(false);
  table_->setTabKeyNavigation(false);  // Tab leaves the table
  table_->setWordWrap(false);
  table_->setAlternatingRowColors(true);
  table_->setMinimumWidth(claimsMinimumWidth);
  table_->verticalHeader()->hide();
  // Uniform rows keep scrolling cheap with hundreds of thousands of claims.
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  QHeaderView* columns = table_->horizontalHeader();
  columns->setSectionsClickable(false);  // no sorting
  columns->setHighlightSections(false);
  columns->setStretchLastSection(true);
  const int status = static_cast<int>(ClaimColumn::status);
  columns->resizeSection(status, statusColumnIdeal);
  connect(columns, &QHeaderView::sectionResized, this, [this, columns, status](int section, int, int size) {
    if (section == status && size < statusColumnMinimum) columns->resizeSection(status, statusColumnMinimum);
    // The last column stretches on its own; any other resize is the user's.
    if (!fittingColumns_ && section != claimColumnCount - 1) columnsResizedByUser_ = true;
  });
  table_->viewport()->installEventFilter(this);
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { selectionFromTable(); });
  // A claim chosen before its row reached the table is selected when it arrives.
  connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { selectionToTable(); });

  details_ = new DetailsView(splitView_);
  details_->setObjectName(QStringLiteral("details"));
  details_->setAccessibleName(QStringLiteral("Details"));
  details_->setAccessibleDescription(
      QStringLiteral("Payment reconciliation of every loaded payment, then the selected claim's details."));
  details_->setMinimumWidth(detailsMinimumWidth);

  splitView_->addWidget(claimsPane);
  splitView_->addWidget(details_);
  splitView_->setStretchFactor(0, 1);
  splitView_->setStretchFactor(1, 0);
  return splitView_;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == table_->viewport() && event->type() == QEvent::Resize) fitColumns();
  if (watched == status_ && event->type() == QEvent::Resize) fitStatus();
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::fitColumns() {
  // Columns without a width share the table's width, as flexible columns
  // do, until the user sizes one by hand.
  if (columnsResizedByUser_) return;
  QHeaderView* columns = table_->horizontalHeader();
  const int status = static_cast<int>(ClaimColumn::status);
  const int share = (table_->viewport()->width() - columns->sectionSize(status)) / (claimColumnCount - 1);
  if (share <= 0) return;
  const QScopedValueRollback guard(fittingColumns_, true);
  for (int section = 0; section < claimColumnCount - 1; ++section) {
    if (section != status) columns->resizeSection(section, qMax(share, columns->minimumSectionSize()));
  }
}

void MainWindow::applyStyles() {
  const QFont base = font();
  const QPalette colours = palette();
  title_->setFont(styledFont(base, TextStyle::largeTitle, true));
  subtitle_->setFont(styledFont(base, TextStyle::subheadline));
  hint_->setFont(styledFont(base, TextStyle::callout));
  status_->setFont(styledFont(base, TextStyle::callout));
  placeholderTitle_->setFont(styledFont(base, TextStyle::title));
  for (QLabel* label : {subtitle_, hint_, status_, placeholderDescription_}) setSecondary(label, colours);

  // A nested layout would inherit the column's 16; the row keeps the style's own spacing.
  int controlSpacing = style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);
  if (controlSpacing < 0) {
    controlSpacing = style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Horizontal);
  }
  commands_->setSpacing(qMax(0, controlSpacing));

  const QFontMetrics metrics(base);
  // Styles give text buttons a generous minimum width; let them give that
  // up (never their text) so the row fits the window's minimum width.
  const int buttonPadding = 2 * (style()->pixelMetric(QStyle::PM_ButtonMargin) +
                                 style()->pixelMetric(QStyle::PM_DefaultFrameWidth)) +
                            metrics.averageCharWidth();
  for (QPushButton* button : {importButton_, sampleButton_, clearButton_, exportButton_, exportRedactedButton_}) {
    button->setMinimumWidth(
        qMin(button->sizeHint().width(), button->fontMetrics().horizontalAdvance(button->text()) + buttonPadding));
  }
  spinner_->setFixedWidth(metrics.averageCharWidth() * 14);
  spinner_->setMaximumHeight(metrics.height());
  table_->verticalHeader()->setDefaultSectionSize(qRound(metrics.height() * 1.6));
  // Room for a claim's two marks side by side; one mark takes the width of one.
  const int mark = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, table_);
  table_->setIconSize(QSize(2 * mark + mark / 8, mark));

  const qreal iconSize = metrics.height() * 3.5;
  QPixmap icon = QPixmap::fromImage(
      symbolImage(Symbol::trayAndArrowDown, secondaryColor(colours), iconSize, devicePixelRatioF()));
  placeholderIcon_->setPixmap(icon);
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
  if (!workbench_.reading() && localFiles(event->mimeData())) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void MainWindow::dropEvent(QDropEvent* event) {
  const auto files = localFiles(event->mimeData());
  if (files && workbench_.acceptDrop(*files)) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void MainWindow::runImport() {
  if (!workbench_.canImport() || workbench_.importing()) return;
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
      workbench_.importerFailed();
      return;
    }
    locations.push_back(toPath(url.toLocalFile()));
  }
  workbench_.importerCompleted(locations);
}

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
    details_->showItems(workbench_.transactions(), workbench_.paymentSums(), workbench_.findings(),
                        workbench_.masked(), selectedClaimDetails());
  } else if (masked) {
    details_->showMasked(workbench_.masked());
    if (selection) {
      details_->showClaimItems(selectedClaimDetails());
    }
  } else if (selection) {
    details_->showClaimItems(selectedClaimDetails());
  }
  // A newly selected claim is brought into view; a cleared one leaves the column where it is.
  if (selection) details_->scrollToClaim();
  if (transactions || selection) selectionToTable();
  if (transactions || masked) findBar_->reviewChanged();
  if (selection) findBar_->selectionChanged();
  refreshItems();
  if (transactions) claimsArrived();
}

ClaimDetails MainWindow::selectedClaimDetails() const {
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
  if (!items.statusLine) status_->setVisible(false);
  refreshStatusControls();

  importButton_->setEnabled(workbench_.canImport());
  sampleButton_->setEnabled(workbench_.canLoadSample());
  clearButton_->setEnabled(workbench_.canClear());
  exportButton_->setEnabled(workbench_.canExport());
  exportRedactedButton_->setEnabled(workbench_.canExport());
  menus_->setAvailability(commandAvailability(workbench_, hasFailures()));
  const QSignalBlocker quiet(maskSwitch_);
  maskSwitch_->setChecked(workbench_.masked());
}

void MainWindow::selectionFromTable() {
  if (syncingSelection_) return;
  const QModelIndexList rows = table_->selectionModel()->selectedRows();
  workbench_.setSelected(rows.isEmpty() ? std::nullopt : std::optional<std::int64_t>(rows.first().row()));
}

void MainWindow::selectionToTable() {
  const QScopedValueRollback guard(syncingSelection_, true);
  QItemSelectionModel* selection = table_->selectionModel();
  const std::optional<std::int64_t> selected = workbench_.selected();
  if (selected && *selected >= 0 && *selected < model_->rowCount()) {
    const int row = static_cast<int>(*selected);
    if (!selection->isRowSelected(row, {}) || selection->selectedRows().size() != 1) {
      const QModelIndex index = model_->index(row, 0);
      table_->selectCurrentRow(index);
      table_->scrollTo(index);
    }
  } else if (selection->hasSelection()) {
    selection->clearSelection();
  }
}

void MainWindow::showStatus() {
  const QString text = qText(workbench_.status());
  const QString details = qText(workbench_.statusDetails());
  if (text == statusText_ && status_->toolTip() == details) return;
  statusText_ = text;
  status_->setToolTip(details);
  status_->setAccessibleDescription(text.isEmpty() ? idleStatusDescription : details);
  status_->setAccessibleName(text);
  fitStatus();
}

void MainWindow::fitStatus() {
  const QString shown = elidedToLines(statusText_, status_->font(), status_->contentsRect().width(), maximumStatusLines);
  if (status_->text() != shown) status_->setText(shown);
}

