// How the window is laid out and styled: the header, the command row, the
// hint and spinner, the placeholder or the claims table beside the details,
// and the fonts and sizes that follow the palette, font and style. The status
// row is built in MainWindowStatus.cpp; reacting to the workbench is in
// MainWindow.cpp.

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include "views/ClaimsTableModel.h"
#include "views/ClaimsTableView.h"
#include "views/DetailsView.h"
#include "views/FindBar.h"
#include "views/Icons.h"
#include "views/MainWindow.h"
#include "views/MainWindowParts.h"
#include "views/Presentation.h"
#include "views/Styles.h"

namespace {

// Creates the window's widgets, lays them out and wires them to the workbench, then sizes and
// colours them from the current font, palette and style. buildContent runs the other build
// functions, which store their widgets in members. applyStyles and fitColumns create none of these
// widgets and only adjust what the members point to, so they must run after buildContent. The
// header's resize signal and fitColumns share two flags that tell the program's own column resizes
// from the user's.
constexpr int padding = 20;
constexpr int itemSpacing = 16;
constexpr int headerSpacing = 3;
constexpr QSize minimumContentSize(760, 540);
// The 760 pixels of content less 20 of padding on either side leave 720, which is exactly 470 +
// 245 plus a 5-pixel handle. Raising one of these figures means rebalancing the others.
constexpr int claimsMinimumWidth = 470;
constexpr int detailsMinimumWidth = 245;
// The status column starts at the ideal width and is pushed back to the minimum when dragged
// narrower.
constexpr int statusColumnMinimum = 45;
constexpr int statusColumnIdeal = 55;

// The content never shrinks below its fixed minimum, nor below what its
// controls need at the current font.
class Content final : public QWidget {
public:
  using QWidget::QWidget;
  // Takes the larger value in each dimension: if the layout needs 800 x 500, the result is 800 x
  // 540.
  QSize minimumSizeHint() const final { return QWidget::minimumSizeHint().expandedTo(minimumContentSize); }
};

// Only the text colour is overridden; the label's other colours go on following its parent. The
// shade comes from the palette passed in, not the label's own, so a repeated call does not feed
// its earlier result back in. The colour is then fixed on the label, so a palette change needs
// another call.
void setSecondary(QLabel* label, const QPalette& palette) {
  QPalette own = label->palette();
  own.setColor(QPalette::WindowText, secondaryColor(palette));
  label->setPalette(own);
}

}  // namespace

namespace windowParts {

QLabel* plainLabel(std::string_view text, const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));  // first: assistive technology may ask for the label at once
  label->setTextFormat(Qt::PlainText);  // status texts come from files; no markup
  label->setText(qText(text));
  return label;
}

// The accessible name is a copy of the text made here, so code that changes the text later must
// change both.
QPushButton* commandButton(std::string_view text, const char* name, QWidget* parent) {
  auto* button = new QPushButton(qText(text), parent);
  button->setObjectName(QLatin1String(name));
  button->setAccessibleName(qText(text));
  button->setFocusPolicy(Qt::StrongFocus);  // reachable with Tab on every platform
  button->setAutoDefault(false);
  return button;
}

}  // namespace windowParts

using windowParts::commandButton;
using windowParts::plainLabel;

// The order matters: each widget must exist before it is added to a layout, connected or put in
// the tab order. Widgets made without a parent, such as the placeholder and the split view, gain
// an owner when the stacked widget takes them.
void MainWindow::buildContent() {
  auto* content = new Content(this);
  content->setObjectName(QStringLiteral("content"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(padding, padding, padding, padding);
  column->setSpacing(itemSpacing);

  // Creates title_ and subtitle_, which are still null before this call and are placed just below.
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

  // Kept in a member because applyStyles sets the row's spacing again from the style.
  commands_ = new QHBoxLayout;
  QHBoxLayout* commands = commands_;
  commands->addWidget(importButton_);
  commands->addWidget(sampleButton_);
  commands->addWidget(clearButton_);
  // The stretch takes the spare width, holding the first three buttons at the left and the mask
  // switch and exports at the right.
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
  // The first page added becomes the current one, so the placeholder shows until something
  // switches the page.
  contentArea_->addWidget(buildPlaceholder());
  contentArea_->addWidget(buildSplitView());
  // The stretch of 1 gives this area the spare height, while the rows above keep their natural
  // height.
  column->addWidget(contentArea_, 1);

  buildStatusRow(content, column);

  setCentralWidget(content);

  // Each call puts its second widget right after its first, so the calls form a chain and must
  // stay in this order. They come after the split view has joined the window because both widgets
  // of a pair must share one window.
  QWidget::setTabOrder(importButton_, sampleButton_);
  QWidget::setTabOrder(sampleButton_, clearButton_);
  QWidget::setTabOrder(clearButton_, maskSwitch_);
  QWidget::setTabOrder(maskSwitch_, exportButton_);
  QWidget::setTabOrder(exportButton_, exportRedactedButton_);
  QWidget::setTabOrder(exportRedactedButton_, findBar_);
  // The find bar has focus stops of its own, so the chain continues from its last one; starting
  // from the bar itself would put the table ahead of them.
  QWidget::setTabOrder(findBar_->lastInTabOrder(), table_);
  QWidget::setTabOrder(table_, details_);

  connect(importButton_, &QPushButton::clicked, this, &MainWindow::runImport);
  connect(sampleButton_, &QPushButton::clicked, this, [this] {
    if (workbench_.canLoadSample()) workbench_.loadSample();
  });
  connect(clearButton_, &QPushButton::clicked, this, [this] {
    if (workbench_.canClear()) workbench_.clear();
  });
  // toggled also fires when code sets the box, but only if its state really changes, so setting it
  // to the value it already has does not call back into the workbench.
  connect(maskSwitch_, &QCheckBox::toggled, this, [this](bool on) { workbench_.setMasked(on); });
  // Reads the masking state at the moment of the click, whereas the redacted export below passes
  // true whatever the switch says.
  connect(exportButton_, &QPushButton::clicked, this, [this] {
    if (workbench_.canExport()) workbench_.exportReport(workbench_.masked());
  });
  connect(exportRedactedButton_, &QPushButton::clicked, this, [this] {
    if (workbench_.canExport()) workbench_.exportReport(true);
  });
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
  // Equal stretches above and below keep the icon and texts vertically centred.
  layout->addStretch(1);
  layout->addWidget(placeholderIcon_);
  layout->addSpacing(4);
  layout->addWidget(placeholderTitle_);
  layout->addWidget(placeholderDescription_);
  layout->addStretch(1);
  return placeholder_;
}

// Builds both panes and leaves findBar_, table_ and details_ set for the tab order in
// buildContent. The splitter has no parent until the caller adds it to the stacked widget.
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
  // The table is the model's parent, so the model is destroyed along with it.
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
  // Though hidden, this header still governs the row heights, which applyStyles sets through its
  // default section size.
  table_->verticalHeader()->hide();
  // Uniform rows keep scrolling cheap with hundreds of thousands of claims.
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  QHeaderView* columns = table_->horizontalHeader();
  columns->setSectionsClickable(false);  // no sorting
  columns->setHighlightSections(false);
  columns->setStretchLastSection(true);
  const int status = static_cast<int>(ClaimColumn::status);
  // Done before the connection below, so that this first width is not recorded as a resize by the
  // user.
  columns->resizeSection(status, statusColumnIdeal);
  // Correcting the width emits the signal again from inside the handler. A drag to 30 is set to
  // 45, and the nested call finds 45 not below the minimum, so it stops there.
  connect(columns, &QHeaderView::sectionResized, this, [this, columns, status](int section, int, int size) {
    if (section == status && size < statusColumnMinimum) columns->resizeSection(status, statusColumnMinimum);
    // The last column stretches on its own; any other resize is the user's.
    if (!fittingColumns_ && section != claimColumnCount - 1) columnsResizedByUser_ = true;
  });
  // The filter sits on the viewport, whose width fitColumns measures, rather than on the table
  // around it.
  table_->viewport()->installEventFilter(this);
  // Must follow setModel, which gives the view a new selection model; a connection made earlier
  // would not hear this one.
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
  // showAdjustments takes no argument, so every link in the details opens the same window.
  connect(details_, &DetailsView::linkActivated, this, &MainWindow::showAdjustments);

  splitView_->addWidget(claimsPane);
  splitView_->addWidget(details_);
  // Extra width goes to the claims pane, while the details keep theirs. The factors go by
  // position, so they rely on the order of the two addWidget calls.
  splitView_->setStretchFactor(0, 1);
  splitView_->setStretchFactor(1, 0);
  return splitView_;
}

void MainWindow::fitColumns() {
  // Columns without a width share the table's width, as flexible columns
  // do, until the user sizes one by hand.
  if (columnsResizedByUser_) return;
  QHeaderView* columns = table_->horizontalHeader();
  const int status = static_cast<int>(ClaimColumn::status);
  // The status column keeps its width and the others split the rest. With six columns, a viewport
  // of 472 and a status of 55, the share is 417 / 5 = 83; the last column is not set here but
  // stretches over what remains, including the rounding.
  const int share = (table_->viewport()->width() - columns->sectionSize(status)) / (claimColumnCount - 1);
  // A viewport no wider than the status column leaves nothing to share, so the widths stay as they
  // are.
  if (share <= 0) return;
  // While the flag is up, the resize handler does not take these changes for the user's. Without
  // it the first fit would set columnsResizedByUser_ and later calls would return at once. The
  // guard restores the flag on leaving.
  const QScopedValueRollback guard(fittingColumns_, true);
  for (int section = 0; section < claimColumnCount - 1; ++section) {
    if (section != status) columns->resizeSection(section, qMax(share, columns->minimumSectionSize()));
  }
}

// Works from the window's own font and palette, not from the labels' current ones, so running it
// again does not enlarge text or shift colours further.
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
  // A negative metric means the style has no single spacing and decides by control type, so it is
  // asked for the gap between two push buttons. That answer may be negative too, hence the floor
  // of 0 below.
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
    // With a hint of 120, a text of 70 and padding of 20 the minimum becomes 90; a hint of 80
    // would stay 80, so a button is never made to ask for more than its style does.
    button->setMinimumWidth(
        qMin(button->sizeHint().width(), button->fontMetrics().horizontalAdvance(button->text()) + buttonPadding));
  }
  spinner_->setFixedWidth(metrics.averageCharWidth() * 14);
  spinner_->setMaximumHeight(metrics.height());
  // A font 20 pixels high gives rows of 32.
  table_->verticalHeader()->setDefaultSectionSize(qRound(metrics.height() * 1.6));
  // Room for a claim's two marks side by side; one mark takes the width of one.
  const int mark = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, table_);
  // With 16-pixel small icons this is 34 x 16: two marks and a gap of 2.
  table_->setIconSize(QSize(2 * mark + mark / 8, mark));

  // The icon grows with the font, and its colour is painted into the pixmap, so it has to be drawn
  // again when the font, palette or pixel ratio changes.
  const qreal iconSize = metrics.height() * 3.5;
  QPixmap icon = QPixmap::fromImage(
      symbolImage(Symbol::trayAndArrowDown, secondaryColor(colours), iconSize, devicePixelRatioF()));
  placeholderIcon_->setPixmap(icon);
}
