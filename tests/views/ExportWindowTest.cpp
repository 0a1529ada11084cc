// An export through the window: it runs in the background while the window
// goes on, shows how far it is once it takes a while, and a window closed
// meanwhile leaves no file behind.

#include <QElapsedTimer>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <iterator>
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

  QProgressBar* bar() { return child<QProgressBar>(*window_, "exportProgress"); }
};

TEST_F(ExportWindow, RunsInTheBackgroundShowingItsProgress) {
  const std::string expected = ERAReport::csv(workbench_.transactions(), false);
  click("exportButton");
  ASSERT_EQ(heldExports_.size(), 1u);

  // Busy as during an intake: only the switch stays, the status keeps its text.
  EXPECT_EQ(shownItems(), lines({"header", "commands", "spinner", "splitView", "status"}));
  EXPECT_EQ(enabledControls(), lines({"maskSwitch"}));
  EXPECT_EQ(child<QLabel>(*window_, "status")->text(), QStringLiteral("2 file(s) loaded"));
  EXPECT_FALSE(bar()->isVisible()) << "a quick export shows no bar";

  // The event loop runs meanwhile; after half a second the bar shows, busy
  // until the rows are counted.
  int ticks = 0;
  QTimer pulse;
  QObject::connect(&pulse, &QTimer::timeout, &pulse, [&ticks] { ++ticks; });
  pulse.start(10);
  ASSERT_TRUE(QTest::qWaitFor([this] { return bar()->isVisible(); }, 3000));
  EXPECT_GT(ticks, 20);
  EXPECT_EQ(bar()->maximum(), 0);
  EXPECT_FALSE(workbench_.acceptDrop({folder() / "first.835"}));

  // Every row written, its outcome not yet back: the bar is full.
  EXPECT_TRUE(runExportWork());
  ASSERT_TRUE(QTest::qWaitFor([this] { return bar()->maximum() > 0 && bar()->value() == bar()->maximum(); }, 3000));
  EXPECT_EQ(workbench_.exportProgress(),
            (ExportProgress{ERAReport::rowCount(workbench_.transactions()), ERAReport::rowCount(workbench_.transactions())}));

  deliverExport(true);
  EXPECT_FALSE(bar()->isVisible());
  EXPECT_EQ(shownItems(), lines({"header", "commands", "splitView", "status"}));
  EXPECT_EQ(child<QLabel>(*window_, "status")->text(), QStringLiteral("Report exported."));
  EXPECT_EQ(enabledControls(), lines({"importButton", "sampleButton", "clearButton", "maskSwitch", "exportButton",
                                      "exportRedactedButton"}));
  std::ifstream in(folder() / "report.csv", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), expected);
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
    // The outcome of a cancelled export says nothing.
    deliverExport(false);
    EXPECT_EQ(workbench_.status(), "2 file(s) loaded");
    EXPECT_TRUE(workbench_.canExport());
  }
}

}  // namespace
