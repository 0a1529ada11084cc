// Files from the command line or handed over by a later start: one batch
// each, imported at once when idle, and after the running intake otherwise.

#include <gtest/gtest.h>

#include "app/Workbench.h"
#include "tests/workbench/Fixture.h"

namespace {

using OpenFiles = WorkbenchFixture;

TEST_F(OpenFiles, WhenIdleTheFilesAreOneBatchAsIfDropped) {
  workbench.openFiles({file("a.835", x12({"0001"})), folder / "missing.835", file("b.835", x12({"0002"}))});
  EXPECT_EQ(intakesStarted, 1);
  EXPECT_EQ(controlsOf(workbench.transactions()), (std::vector<std::string>{"0001", "0002"}));
  EXPECT_EQ(workbench.fileCount(), 2);
  EXPECT_EQ(workbench.status(), "2 file(s) loaded \u00B7 1 failed. File 2 (missing.835): the file could not be read.");
  EXPECT_FALSE(workbench.reading());

  workbench.openFiles({});
  EXPECT_EQ(intakesStarted, 1) << "no files: nothing to read";
}

TEST_F(OpenFiles, DuringAnIntakeEachBatchWaitsItsTurn) {
  holdJobs = true;
  ASSERT_TRUE(workbench.acceptDrop({file("dropped.835", x12({"0001"}))}));
  workbench.openFiles({file("a.835", x12({"0002"})), file("b.835", x12({"0003"}))});
  workbench.openFiles({file("c.pdf", "not an 835"), file("d.835", x12({"0004"}))});
  // Waiting batches start nothing, and a drop is still refused.
  EXPECT_EQ(held.size(), 1u);
  EXPECT_FALSE(workbench.acceptDrop({file("late.835", x12({"0009"}))}));

  finishHeldJob();
  EXPECT_EQ(workbench.status(), "1 file(s) loaded");
  EXPECT_TRUE(workbench.reading()) << "the first waiting batch starts when the intake ends";
  ASSERT_EQ(held.size(), 1u);
  finishHeldJob();
  EXPECT_EQ(workbench.status(), "3 file(s) loaded");
  finishHeldJob();
  // Positions count within the handed batch.
  EXPECT_EQ(workbench.status(), "4 file(s) loaded \u00B7 1 failed. File 1 (c.pdf): unsupported file extension.");
  EXPECT_FALSE(workbench.reading());
  EXPECT_TRUE(held.empty());
  EXPECT_EQ(controlsOf(workbench.transactions()), (std::vector<std::string>{"0001", "0002", "0003", "0004"}));
  EXPECT_EQ(workbench.fileCount(), 4);
}

TEST_F(OpenFiles, WhileADialogIsOpenTheFilesWaitForItsAnswer) {
  load("loaded.835", {"0001"});
  const auto handed = file("handed.835", x12({"0002"}));
  const int before = intakesStarted;
  auto handOver = [&] {
    const int started = intakesStarted;
    workbench.openFiles({handed});
    EXPECT_EQ(intakesStarted, started) << "an intake started under the dialog";
  };

  // The file chooser, cancelled: the batch follows at once.
  workbench.beginImport();
  handOver();
  workbench.importerCancelled();
  EXPECT_EQ(intakesStarted, before + 1);
  EXPECT_EQ(workbench.status(), "2 file(s) loaded");

  // The save dialog, answered: the batch follows the export.
  whileDialogIsOpen = handOver;
  saveAnswer = folder / "report.csv";
  holdExports = true;
  workbench.exportReport(false);
  EXPECT_EQ(intakesStarted, before + 1);
  deliverHeldExport(runHeldExport());
  // The export's outcome stays beside the intake's.
  EXPECT_EQ(workbench.status(), "Report exported to report.csv in " + folder.string() + ". 3 file(s) loaded");
  EXPECT_EQ(intakesStarted, before + 2);

  // Cancelled: the batch follows at once.
  saveAnswer.reset();
  workbench.exportReport(false);
  EXPECT_EQ(workbench.status(), "4 file(s) loaded");
}

TEST_F(OpenFiles, LaunchOptionLoadsTheSampleFirstThenTheFiles) {
  sample = file("sample.835", x12({"5000"}));
  holdJobs = true;
  workbench.reviewSampleIfRequested({"quillfen", "--review-sample", "a.835"});
  workbench.openFiles({file("a.835", x12({"0001"}))});
  finishHeldJob();
  EXPECT_EQ(workbench.status(), "1 file(s) loaded");
  finishHeldJob();
  EXPECT_EQ(workbench.status(), "2 file(s) loaded");
  EXPECT_EQ(controlsOf(workbench.transactions()), (std::vector<std::string>{"5000", "0001"}));
  EXPECT_EQ(workbench.selected(), 0);
}

}  // namespace
