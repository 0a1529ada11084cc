// An export through the window: it runs in the background while the window
// goes on, shows how far it is once it takes a while in a place kept for it,
// can be cancelled, says where the report went or why it did not, and a
// window closed meanwhile leaves no file behind.

#include <QAccessible>
#include <QElapsedTimer>
#include <QMimeData>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#include "report/ERAReport.h"
#include "tests/views/WindowFixture.h"

namespace {

using fixture::child;
using fixture::lines;

class ExportWindow : public fixture::WindowTest {
protected:
  void SetUp() override {
    loadBothFiles();
    show();
    saveAnswer_ = folder() / "report.csv";
    window_->setFolderOpener([this](const QString& folder) { opened_ << folder; });
  }

  std::filesystem::path folder() const { return std::filesystem::path(dir_.path().toStdString()); }

  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder())) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  /// Runs the held export's work on a thread of its own, as the pool would.
  bool runExportWork() {
    EXPECT_EQ(heldExports_.size(), 1u);
    bool written = false;
    std::thread worker([&] { written = heldExports_.front().work(); });
    worker.join();
    return written;
  }

  void deliverExport(bool written) {
    HeldExport job = std::move(heldExports_.front());
    heldExports_.pop_front();
    job.done(written);
  }

  /// Drags `paths` onto the window and drops them, as a file manager would;
  /// whether it took them.
  bool drop(const QStringList& paths) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(40, 40), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window_.get(), &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent event(QPointF(40, 40), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window_.get(), &event);
    return event.isAccepted();
  }

  /// Where the table and the status line are: nothing of it may move while an export runs.
  std::pair<QRect, QRect> places() {
    QCoreApplication::processEvents();
    return {table()->geometry(), status()->geometry()};
  }

  QLabel* status() { return child<QLabel>(*window_, "status"); }
  QProgressBar* bar() { return child<QProgressBar>(*window_, "exportProgress"); }
  QPushButton* cancel() { return child<QPushButton>(*window_, "cancelExportButton"); }
  QPushButton* showInFolder() { return child<QPushButton>(*window_, "showInFolderButton"); }

  QStringList opened_;
};

TEST_F(ExportWindow, RunsInTheBackgroundShowingItsProgressWhereNothingMoves) {
  const std::string expected = ERAReport::csv(workbench_.transactions(), false);
  const auto before = places();
  click("exportButton");
  ASSERT_EQ(heldExports_.size(), 1u);

  // Only the switch stays; the status keeps the intake's text; no spinner.
  EXPECT_EQ(shownItems(), lines({"header", "commands", "splitView", "status"}));
  EXPECT_EQ(enabledControls(), lines({"maskSwitch"}));
  EXPECT_EQ(status()->text(), QStringLiteral("2 file(s) loaded"));
  EXPECT_FALSE(bar()->isVisible()) << "a quick export shows no bar";
  EXPECT_FALSE(cancel()->isVisible());
  EXPECT_EQ(places(), before);

  // The event loop runs meanwhile; after half a second the bar and "Cancel"
  // show, busy until the work is counted, and still nothing moves.
  int ticks = 0;
  QTimer pulse;
  QObject::connect(&pulse, &QTimer::timeout, &pulse, [&ticks] { ++ticks; });
  pulse.start(10);
  ASSERT_TRUE(QTest::qWaitFor([this] { return bar()->isVisible(); }, 3000));
  EXPECT_GT(ticks, 20);
  EXPECT_EQ(bar()->maximum(), 0);
  EXPECT_TRUE(cancel()->isVisible());
  EXPECT_TRUE(cancel()->isEnabled());
  EXPECT_EQ(places(), before);

  // A file dropped meanwhile is taken, and read once the export is done.
  const QString third = file(QStringLiteral("third.835"), fixture::firstFile());
  EXPECT_TRUE(drop({third}));
  EXPECT_TRUE(held_.empty());

  // Every row written, its outcome not yet back: the bar is full.
  EXPECT_TRUE(runExportWork());
  ASSERT_TRUE(QTest::qWaitFor([this] { return bar()->maximum() > 0 && bar()->value() == bar()->maximum(); }, 3000));
  const std::size_t rows = ERAReport::rowCount(workbench_.transactions());
  EXPECT_EQ(workbench_.exportProgress(), (ExportProgress{rows, rows}));

  deliverExport(true);
  EXPECT_FALSE(bar()->isVisible());
  EXPECT_FALSE(cancel()->isVisible());
  const QString exported = QStringLiteral("Report exported to report.csv in %1.").arg(dir_.path());
  EXPECT_EQ(status()->text(), exported);
  QAccessibleInterface* line = QAccessible::queryAccessibleInterface(status());
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text(QAccessible::Name), exported);
  std::ifstream in(folder() / "report.csv", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), expected);

  // The dropped file is read now; the status names both outcomes.
  ASSERT_EQ(held_.size(), 1u);
  finishIntake();
  EXPECT_EQ(status()->text(), exported + QStringLiteral(" 3 file(s) loaded"));
  EXPECT_EQ(enabledControls(), lines({"importButton", "sampleButton", "clearButton", "maskSwitch", "exportButton",
                                      "exportRedactedButton"}));

  // "Show in Folder" opens the report's folder.
  ASSERT_TRUE(showInFolder()->isVisible());
  QTest::mouseClick(showInFolder(), Qt::LeftButton);
  EXPECT_EQ(opened_, QStringList{dir_.path()});

  // The next export clears this outcome as it starts, and "Show in Folder" goes.
  click("exportButton");
  EXPECT_EQ(status()->text(), QStringLiteral("3 file(s) loaded"));
  EXPECT_FALSE(showInFolder()->isVisible());
  EXPECT_TRUE(runExportWork());
  deliverExport(true);
}

TEST_F(ExportWindow, CancelAndEscapeStopItLeavingNothingAndTheWindowAsBefore) {
  const std::vector<std::string> before = names();
  const auto placesBefore = places();
  for (const bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "Cancel");
    click("exportButton");
    ASSERT_EQ(heldExports_.size(), 1u);
    if (escape) {
      QTest::keyClick(table(), Qt::Key_Escape);
    } else {
      ASSERT_TRUE(QTest::qWaitFor([this] { return cancel()->isVisible(); }, 3000));
      QTest::mouseClick(cancel(), Qt::LeftButton);
      EXPECT_FALSE(cancel()->isEnabled()) << "until the worker has stopped";
    }
    EXPECT_TRUE(workbench_.exportCancelled());
    EXPECT_FALSE(runExportWork());
    deliverExport(false);
    EXPECT_EQ(status()->text(), QStringLiteral("Export cancelled."));
    EXPECT_EQ(names(), before);
    EXPECT_EQ(enabledControls(), lines({"importButton", "sampleButton", "clearButton", "maskSwitch", "exportButton",
                                        "exportRedactedButton"}));
    EXPECT_FALSE(bar()->isVisible());
    EXPECT_FALSE(showInFolder()->isVisible());
    EXPECT_EQ(places(), placesBefore);
  }
  // With no export under way, Escape cancels nothing.
  QTest::keyClick(table(), Qt::Key_Escape);
  EXPECT_EQ(status()->text(), QStringLiteral("Export cancelled."));
}

TEST_F(ExportWindow, AFailedWorkbookSaysWhyAndTheTooltipWhere) {
  saveFormat_ = ReportFormat::workbook;
  saveAnswer_ = folder() / "missing" / "report.xlsx";
  click("exportButton");
  EXPECT_FALSE(runExportWork());
  deliverExport(false);
  const QString failed = QStringLiteral("The report could not be exported: %1.")
                             .arg(QString::fromStdString(
                                 std::make_error_code(std::errc::no_such_file_or_directory).message()));
  EXPECT_EQ(status()->text(), failed);
  EXPECT_EQ(status()->toolTip(), failed + QLatin1Char('\n') + QString::fromStdString(saveAnswer_->string()));
  EXPECT_FALSE(showInFolder()->isVisible());
}

TEST_F(ExportWindow, ClosingTheWindowLeavesNoFile) {
  const std::vector<std::string> before = names();
  for (const ReportFormat format : {ReportFormat::csv, ReportFormat::workbook}) {
    SCOPED_TRACE(format == ReportFormat::csv ? "CSV" : "workbook");
    saveFormat_ = format;
    show();
    click("exportButton");
    ASSERT_EQ(heldExports_.size(), 1u);
    window_->close();
    EXPECT_FALSE(runExportWork());
    EXPECT_EQ(names(), before);
    deliverExport(false);
    EXPECT_EQ(workbench_.status(), "Export cancelled.");
    EXPECT_TRUE(workbench_.canExport());
  }
}

}  // namespace
