/*
 * Runs CSV and workbook exports of a Workbench over faked services and checks the bytes written,
 * the folder's entries, the status line and the change notices. The tests start from one loaded
 * file with two transaction sets. `saveAnswer` scripts the save dialog, and leaving it unset means
 * cancelled. An export normally finishes inside `exportReport`; with `holdExports` set it waits in
 * `heldExports`, where `runHeldExport` does the writing and `deliverHeldExport` then applies the
 * outcome, so a test can look at the workbench between the two steps.
 */
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/Workbench.h"
#include "report/ERAReport.h"
#include "tests/workbench/Fixture.h"

namespace {

// Sorted because directory iteration has no defined order; two snapshots of an unchanged folder
// then compare equal. Subfolders are listed but not entered, and a missing folder throws.
std::vector<std::filesystem::path> entriesOf(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> entries;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) entries.push_back(entry.path());
  std::sort(entries.begin(), entries.end());
  return entries;
}

class Export : public WorkbenchFixture {
protected:
  // The intake runs at once, so a test begins with the status "1 file(s) loaded". Tests about
  // notices clear `changes` first or look at its last entry.
  void SetUp() override { load("a.835", {"0001", "0002"}); }
};

TEST_F(Export, WritesTheReportBytesThroughTheAtomicWrite) {
  // The expected text comes from the same renderer, so this checks how the bytes reach the disk,
  // not the CSV itself.
  const std::string expected = ERAReport::csv(workbench.transactions(), false);
  saveAnswer = folder / "report.csv";
  workbench.exportReport(false);
  EXPECT_EQ(proposedNames, (std::vector<std::string>{"era835-report.csv"}));
  EXPECT_EQ(readBytes(folder / "report.csv"), expected);
  // The file's name and its folder, which "Show in Folder" opens.
  EXPECT_EQ(workbench.status(), "Report exported to report.csv in " + folder.string() + ".");
  EXPECT_EQ(workbench.statusDetails(), workbench.status());
  EXPECT_EQ(workbench.exportedFolder(), folder);
  ASSERT_FALSE(changes.empty());
  EXPECT_TRUE(touches(changes.back(), WorkbenchChange::status));

  // The next intake's status replaces it, and the folder goes with it.
  workbench.importFiles({folder / "a.835"});
  // Loading a.835 a second time adds to the count instead of being merged: 1 + 1 = 2.
  EXPECT_EQ(workbench.status(), "2 file(s) loaded");
  EXPECT_TRUE(workbench.exportedFolder().empty());
}

TEST_F(Export, ReplacesAnExistingFileCompletely) {
  const std::string expected = ERAReport::csv(workbench.transactions(), false);
  // The old file is three times as long as the report, so writing over its start without cutting
  // it off would leave a tail of x.
  saveAnswer = file("report.csv", std::string(expected.size() * 3, 'x'));
  workbench.exportReport(false);
  EXPECT_EQ(readBytes(*saveAnswer), expected);
  // A temporary left beside the report would show up here as a third entry.
  EXPECT_EQ(entriesOf(folder), (std::vector<std::filesystem::path>{folder / "a.835", folder / "report.csv"}));
}

TEST_F(Export, FailsIntoAMissingFolderLeavingNothing) {
  const auto before = entriesOf(folder);
  saveAnswer = folder / "missing" / "report.csv";
  workbench.exportReport(false);
  // The status says why, in the system's words; the tooltip adds where.
  const std::string failed = "The report could not be exported: " +
                             std::make_error_code(std::errc::no_such_file_or_directory).message() + ".";
  EXPECT_EQ(workbench.status(), failed);
  EXPECT_EQ(workbench.statusDetails(), failed + "\n" + saveAnswer->string());
  EXPECT_TRUE(workbench.exportedFolder().empty());
  // The export must not create the missing folder to make its write succeed.
  EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
  EXPECT_EQ(entriesOf(folder), before);

  // A cancelled dialog afterwards keeps the failure on the status line.
  saveAnswer.reset();
  // Emptied so that the check below sees only what the cancelled dialog causes, not the notices of
  // the failed export.
  changes.clear();
  workbench.exportReport(false);
  EXPECT_EQ(workbench.status(), failed);
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(entriesOf(folder), before);
}

// `saveAnswer` starts unset, so the first export is cancelled; the second gets an empty path. Both
// dialogs did open, hence two proposed names, but neither export may change the status, send a
// notice or write.
TEST_F(Export, CancelledDialogChangesNothing) {
  const auto before = entriesOf(folder);
  changes.clear();
  workbench.exportReport(true);
  saveAnswer = std::filesystem::path();  // an empty location counts as none
  workbench.exportReport(false);
  EXPECT_EQ(proposedNames.size(), 2u);
  EXPECT_EQ(workbench.status(), "1 file(s) loaded");
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(entriesOf(folder), before);
}

TEST_F(Export, RedactionFollowsTheCommandAndTheSwitch) {
  struct Case {
    bool hideIdentifiers;
    bool redactedCommand;  // "Export Redacted CSV…" rather than "Export CSV…"
    const char* proposed;
    bool redacted;
  };
  const Case cases[] = {
      {false, false, "era835-report.csv", false},
      {true, false, "era835-redacted.csv", true},
      {false, true, "era835-redacted.csv", true},
      {true, true, "era835-redacted.csv", true},
  };
  const std::string full = ERAReport::csv(workbench.transactions(), false);
  const std::string redacted = ERAReport::csv(workbench.transactions(), true);
  // If the two texts were equal, the byte checks below would pass whichever one was written.
  ASSERT_NE(full, redacted);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proposed + std::string(c.hideIdentifiers ? " switch on" : " switch off"));
    workbench.setMasked(c.hideIdentifiers);
    proposedNames.clear();
    saveAnswer = folder / "out.csv";
    // Redaction is an argument, so the caller combines command and switch. For {true, false},
    // `masked()` passes true and the redacted name and bytes are expected; the full report goes
    // out only with both off.
    workbench.exportReport(c.redactedCommand ? true : workbench.masked());
    EXPECT_EQ(proposedNames, (std::vector<std::string>{c.proposed}));
    EXPECT_EQ(readBytes(folder / "out.csv"), c.redacted ? redacted : full);
  }
}

// Three sets are loaded in the end, yet the file holds the two present when the export was asked
// for. The review therefore has to be captured before the dialog opens.
TEST_F(Export, ReportShowsTheReviewAsItWasWhenAskedFor) {
  const std::string expected = ERAReport::csv(workbench.transactions(), false);
  // Keeps the import pending until the dialog opens; otherwise it would land before the export is
  // asked for.
  holdJobs = true;
  workbench.importFiles({file("b.835", x12({"0003"}))});
  // The intake lands while the modal dialog is open.
  whileDialogIsOpen = [this] { finishHeldJob(); };
  saveAnswer = folder / "report.csv";
  workbench.exportReport(false);
  EXPECT_EQ(workbench.transactions().size(), 3u);
  EXPECT_EQ(readBytes(folder / "report.csv"), expected);
  EXPECT_EQ(workbench.status(), "Report exported to report.csv in " + folder.string() + ".");
}

TEST_F(Export, RunsInTheBackgroundAndHoldsTheCommandsThatChangeTheReview) {
  const std::string expected = ERAReport::csv(workbench.transactions(), false);
  holdExports = true;
  saveAnswer = folder / "report.csv";
  changes.clear();
  workbench.exportReport(false);
  ASSERT_EQ(heldExports.size(), 1u);
  EXPECT_TRUE(workbench.exporting());
  ASSERT_FALSE(changes.empty());
  EXPECT_TRUE(touches(changes.back(), WorkbenchChange::activity));
  EXPECT_EQ(workbench.exportProgress(), (ExportProgress{0, 0}));
  EXPECT_FALSE(workbench.canImport());
  EXPECT_FALSE(workbench.canLoadSample());
  EXPECT_FALSE(workbench.canClear());
  EXPECT_FALSE(workbench.canExport());
  const int intakes = intakesStarted;
  // Dropped or handed over, the files wait for the export; a command does nothing.
  EXPECT_TRUE(workbench.acceptDrop({file("b.835", x12({"0003"}))}));
  // Ignored rather than queued, unlike the drop above and `openFiles` below. Two batches are left
  // to start after the export, which the later check for `intakes + 2` confirms.
  workbench.importFiles({folder / "b.835"});
  workbench.openFiles({folder / "b.835", folder / "missing.835"});
  EXPECT_EQ(intakesStarted, intakes);
  workbench.setMasked(true);  // a view switch, not the review
  EXPECT_TRUE(workbench.masked());
  EXPECT_EQ(workbench.status(), "1 file(s) loaded");

  EXPECT_TRUE(runHeldExport());
  const std::size_t rows = ERAReport::rowCount(workbench.transactions());
  // The work is finished but not delivered: progress stands at its full count and goes away only
  // with the delivery below.
  EXPECT_EQ(workbench.exportProgress(), (ExportProgress{rows, rows}));
  EXPECT_EQ(readBytes(folder / "report.csv"), expected) << "the report of the switch's state when asked";
  deliverHeldExport(true);
  EXPECT_FALSE(workbench.exporting());
  EXPECT_EQ(workbench.exportProgress(), std::nullopt);
  EXPECT_TRUE(workbench.canExport());
  // The waiting batches follow the export, one after the other, and the
  // status keeps the export's outcome beside each intake's.
  EXPECT_EQ(intakesStarted, intakes + 2);
  const std::string exported = "Report exported to report.csv in " + folder.string() + ".";
  // The first a.835, b.835 from the drop and b.835 again from `openFiles` make 3. The failed file
  // is named by its place in its own batch, hence "File 2".
  EXPECT_EQ(workbench.status(),
            exported + " 3 file(s) loaded \u00B7 1 failed. File 2 (missing.835): the file could not be read.");
  EXPECT_EQ(workbench.statusDetails(),
            exported + "\n3 file(s) loaded \u00B7 1 failed\nFile 2 (missing.835): the file could not be read.");
  EXPECT_EQ(workbench.exportedFolder(), folder);

  // A later intake of its own replaces both.
  workbench.importFiles({folder / "b.835"});
  EXPECT_EQ(workbench.status(), "4 file(s) loaded");
}

TEST_F(Export, StartingAnExportClearsTheLastOnesOutcome) {
  saveAnswer = folder / "report.csv";
  workbench.exportReport(false);
  ASSERT_TRUE(workbench.status().starts_with("Report exported to "));
  // Only the second export is held, which exposes the status after its start and before its
  // outcome.
  holdExports = true;
  changes.clear();
  workbench.exportReport(false);
  EXPECT_EQ(workbench.status(), "");
  EXPECT_TRUE(workbench.exportedFolder().empty());
  ASSERT_FALSE(changes.empty());
  EXPECT_TRUE(touches(changes.back(), WorkbenchChange::status));
  deliverHeldExport(runHeldExport());

  // An intake's status stays while the export runs.
  workbench.importFiles({folder / "a.835"});
  // Starting an export clears an earlier export's outcome, but here the status belongs to an
  // intake and must survive.
  workbench.exportReport(false);
  EXPECT_EQ(workbench.status(), "2 file(s) loaded");
  deliverHeldExport(runHeldExport());
}

// Runs eight rounds: four cases, once cancelled and once with the workbench destroyed while its
// export waits. Either way the work has to return false and the folder has to look as it did
// before.
TEST_F(Export, CancelledLeavesNoFileAndNoTemporary) {
  file("big.835", x12(std::vector<std::string>(2100, "0009")));  // more rows than one progress step
  struct Case {
    const char* name;
    ReportFormat format;
    bool big;
  };
  const Case cases[] = {
      {"CSV stopped in its rows", ReportFormat::csv, true},
      {"CSV stopped after its last row", ReportFormat::csv, false},
      {"workbook stopped in its rows", ReportFormat::workbook, true},
      {"workbook stopped once zipped", ReportFormat::workbook, false},
  };
  // Taken after big.835 is written, so that file belongs to the expected entries.
  const auto before = entriesOf(folder);
  saveAnswer = folder / "report.out";
  holdExports = true;
  for (const Case& c : cases) {
    saveFormat = c.format;
    for (const bool workbenchGone : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (workbenchGone ? ", the workbench gone" : ", cancelled"));
      {
        // This second workbench uses the fixture's fakes, so its export lands in the same
        // `heldExports`. It dies at the end of the block, while the queued functions live on in
        // the fixture.
        Workbench other(fakeServices());
        other.importFiles({folder / (c.big ? "big.835" : "a.835")});
        other.exportReport(false);
        // Both branches take their job off the queue, so a new round finds just its own.
        ASSERT_EQ(heldExports.size(), 1u);
        if (!workbenchGone) {
          // Cancelling is only a request: the export stays active until the work has returned
          // false and that outcome is delivered.
          other.cancelExport();
          EXPECT_FALSE(other.canExport()) << "until the worker has stopped";
          EXPECT_FALSE(runHeldExport());
          deliverHeldExport(false);
          EXPECT_EQ(other.status(), "Export cancelled.");
          EXPECT_TRUE(other.canExport());
        }
      }
      if (workbenchGone) {
        // Nobody called `cancelExport` here, so the destroyed workbench alone must make the work
        // stop.
        EXPECT_FALSE(runHeldExport());
        deliverHeldExport(false);  // dropped: nothing to apply it to
      }
      EXPECT_EQ(entriesOf(folder), before);
    }
  }
}

TEST_F(Export, AnIntakeLandingDuringTheExportLeavesItsReportAsAsked) {
  const std::string expected = ERAReport::csv(workbench.transactions(), false);
  holdJobs = true;
  holdExports = true;
  // This import starts before the export, so it does not wait behind it and can land while the
  // export is under way.
  workbench.importFiles({file("b.835", x12({"0003"}))});
  saveAnswer = folder / "report.csv";
  workbench.exportReport(false);
  finishHeldJob();  // lands while the worker writes
  EXPECT_EQ(controlsOf(workbench.transactions()), (std::vector<std::string>{"0001", "0002", "0003"}));
  EXPECT_TRUE(runHeldExport());
  deliverHeldExport(true);
  EXPECT_EQ(readBytes(folder / "report.csv"), expected);
  EXPECT_EQ(workbench.status(), "Report exported to report.csv in " + folder.string() + ".");
}

TEST_F(Export, SaveDialogStartsWhereTheLastReportWent) {
  // `file` opens a stream, which cannot create folders, so these two must exist first. "missing"
  // stays absent so that the export into it fails.
  std::filesystem::create_directories(folder / "reports");
  std::filesystem::create_directories(folder / "incoming");
  sample = file("sample.835", x12({"5000"}));

  workbench.exportReport(false);  // cancelled
  workbench.importFiles({file("incoming/c.835", x12({"0003"}))});
  workbench.loadSample();  // not where the user's files are
  workbench.exportReport(false);
  saveAnswer = folder / "missing" / "report.csv";  // fails
  workbench.exportReport(false);
  saveAnswer = folder / "reports" / "report.csv";
  workbench.exportReport(false);
  workbench.exportReport(false);
  workbench.importFiles({folder / "a.835"});
  workbench.exportReport(false);
  // Dialog by dialog: a.835 came from `folder`; the import of c.835 moves the start to "incoming",
  // and the sample, which lies in `folder`, does not move it back. The failed export is not
  // remembered, so the fourth dialog still opens in "incoming". That one writes to "reports",
  // where the fifth opens, and so does the sixth although a.835 was imported from `folder` in
  // between.
  EXPECT_EQ(startFolders, (std::vector<std::filesystem::path>{folder, folder / "incoming", folder / "incoming",
                                                              folder / "incoming", folder / "reports",
                                                              folder / "reports"}));
  EXPECT_EQ(proposedNames.back(), "era835-report.csv");

  // A new window starts from its own imports.
  Workbench fresh(fakeServices());
  // The folder written by the other workbench is not shared: without an export of its own, this
  // one falls back to where its import came from.
  fresh.importFiles({folder / "incoming" / "c.835"});
  fresh.exportReport(false);
  EXPECT_EQ(startFolders.back(), folder / "incoming");
}

}  // namespace
