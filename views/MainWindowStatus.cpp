// The window's status line and its controls: the status cut to the lines it
// may take, "Show failures…", "Show in Folder", the export's bar with
// "Cancel", and the passing messages that stand in the line for a moment.
// They follow the workbench's status and outcomes, nothing else.

#include <QAction>
#include <QDesktopServices>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <filesystem>

#include "views/ExportActivity.h"
#include "views/FailuresWindow.h"
#include "views/MainWindow.h"
#include "views/MainWindowParts.h"
#include "views/Styles.h"

namespace {

// However many files failed, the status keeps the table in view.
constexpr int maximumStatusLines = 3;
// How long a passing message stays in the status line.
constexpr int momentMs = 4000;

const QString idleStatusDescription = QStringLiteral("The result of the last intake or export.");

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

void MainWindow::buildStatusRow(QWidget* content, QVBoxLayout* column) {
  status_ = windowParts::plainLabel({}, "status", content);
  status_->setWordWrap(true);
  // Its accessible name is its whole text, so that a change of status is announced.
  status_->setAccessibleDescription(idleStatusDescription);
  status_->installEventFilter(this);  // cut again to the new width

  failuresButton_ = windowParts::commandButton("Show failures\u2026", "failuresButton", content);
  failuresButton_->setAccessibleDescription(
      QStringLiteral("Lists every file that failed, with its folder and message."));
  failuresButton_->setVisible(false);
  connect(failuresButton_, &QPushButton::clicked, this, &MainWindow::showFailures);
  folderButton_ = windowParts::commandButton("Show in Folder", "showInFolderButton", content);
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

  moment_ = new QTimer(this);
  moment_->setObjectName(QStringLiteral("statusMoment"));
  moment_->setSingleShot(true);
  moment_->setInterval(momentMs);
  connect(moment_, &QTimer::timeout, this, &MainWindow::momentOver);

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

void MainWindow::sayForAMoment(const QString& text) {
  status_->setVisible(true);
  status_->setText(text);
  // Its accessible name follows, so that a screen reader says it too.
  status_->setAccessibleName(text);
  moment_->start();
}

void MainWindow::momentOver() {
  status_->setAccessibleName(statusText_);
  fitStatus();
  status_->setVisible(!workbench_.status().empty());
}
