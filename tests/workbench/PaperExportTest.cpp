/*
 * Drives `exportPdf` and `print` of a Workbench with stub writers instead of real page drawing,
 * over the fixture's fake dialog and executor. The reusable stub notes what it was given, writes
 * its bytes in two halves and reports progress after each, so a stop can come between them. Tests
 * then compare the folder, the status and the progress the workbench shows. With `holdExports`
 * set, a job must first be run and then delivered before its outcome appears.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "app/Workbench.h"
#include "tests/workbench/Fixture.h"

// "Export PDF…" and "Print…" through the export flow, with the pages faked:
// what the window hands the flow makes them; here it is the flow around it,
// the dialog, the atomic file, progress, cancel and the outcome's words.

namespace {

namespace fs = std::filesystem;

// Returns bare names, not paths, sorted because directory iteration has no defined order. A
// leftover temporary would appear as an extra name.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class PaperExport : public WorkbenchFixture {
protected:
  void SetUp() override { load("a.835", {"0001", "0002"}); }

  /// A writer that says how far it is twice, stopping when told to, and
  /// writes `bytes` by name where it is told to.
  PdfWriter writer(std::string bytes = "%PDF-1.4 pages") {
    // `bytes` is captured by value because a held export calls the writer after `writer()` has
    // returned; `this` stays valid since the fixture outlives its jobs.
    return [this, bytes](const Remittances& remittances, const fs::path& file, const PaperProgressHook& progress,
                         std::error_code&) {
      payments.push_back(remittances.size());
      written.push_back(file);
      // The temporary stream closes at the end of the statement, so the half is on disk before
      // progress is reported. For the default 14 bytes that is "%PDF-1.", and a stop at the next
      // line leaves just this much behind for the export to remove.
      std::ofstream(file, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
      if (!progress({1, 2})) return false;
      // Read while the work is still going on, to show that a reported step reaches the workbench
      // before the writer ends.
      progressSeen = workbench.exportProgress();
      std::ofstream(file, std::ios::binary | std::ios::app) << bytes.substr(bytes.size() / 2);
      // The last report can still stop the export, even though the bytes are complete by then.
      return progress({2, 2});
    };
  }

  std::vector<std::size_t> payments;  // the payments each writer was given
  std::vector<fs::path> written;       // where each was told to write
  // What the workbench showed right after the {1, 2} report; a writer stopped at that report does
  // not set it.
  std::optional<ExportProgress> progressSeen;
};

TEST_F(PaperExport, WritesThePdfThroughATemporaryFileAndSaysWhere) {
  saveAnswer = folder / "paper.pdf";
  workbench.exportPdf(writer());
  EXPECT_EQ(proposedNames, (std::vector<std::string>{"era835-remittance.pdf"}));
  ASSERT_EQ(written.size(), 1u);
  EXPECT_NE(written.front(), folder / "paper.pdf") << "written by name to a temporary, then moved";
  // The temporary lies beside its target, so moving it into place stays within one folder.
  EXPECT_EQ(written.front().parent_path(), folder);
  EXPECT_EQ(progressSeen, (ExportProgress{1, 2}));
  EXPECT_EQ(readBytes(folder / "paper.pdf"), "%PDF-1.4 pages");
  EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"a.835", "paper.pdf"}));
  EXPECT_EQ(workbench.status(), "PDF exported to paper.pdf in " + folder.string() + ".");
  EXPECT_EQ(workbench.exportedFolder(), folder);
  EXPECT_FALSE(workbench.exporting());

  // Over an existing file, which it replaces; the dialog starts in the folder written last.
  workbench.exportPdf(writer("%PDF-1.7 again"));
  EXPECT_EQ(startFolders.back(), folder);
  EXPECT_EQ(readBytes(folder / "paper.pdf"), "%PDF-1.7 again");
}

TEST_F(PaperExport, TheReviewIsTheOneAskedForWhateverLandsWhileTheDialogIsOpen) {
  saveAnswer = folder / "paper.pdf";
  // Must be set before the drop, or the third set would be loaded before the PDF is asked for.
  holdJobs = true;
  ASSERT_TRUE(workbench.acceptDrop({file("b.835", x12({"0003"}))}));
  whileDialogIsOpen = [this] { finishHeldJob(); };
  workbench.exportPdf(writer());
  EXPECT_EQ(workbench.transactions().size(), 3u);
  // The writer gets the two payments captured before the dialog, though three are loaded by the
  // time it runs.
  EXPECT_EQ(payments, (std::vector<std::size_t>{2}));
}

TEST_F(PaperExport, NothingHappensWhenItCannotRunOrTheDialogIsCancelled) {
  workbench.exportPdf(writer());  // no location chosen
  EXPECT_EQ(proposedNames.size(), 1u);
  EXPECT_TRUE(written.empty());
  EXPECT_EQ(workbench.status(), "1 file(s) loaded");

  workbench.clear();
  saveAnswer = folder / "paper.pdf";
  workbench.exportPdf(writer());
  // This stub would succeed if it were called, so the empty status below also shows that printing
  // never started.
  workbench.print([](const Remittances&, const PaperProgressHook&, std::error_code&) { return true; }, "Office");
  EXPECT_EQ(proposedNames.size(), 1u) << "no dialog with nothing loaded";
  EXPECT_TRUE(written.empty());
  EXPECT_EQ(workbench.status(), "");
}

TEST_F(PaperExport, ACancelLeavesNoFileAndAFailureSaysWhy) {
  holdExports = true;
  saveAnswer = folder / "paper.pdf";
  const auto before = namesIn(folder);
  workbench.exportPdf(writer());
  EXPECT_TRUE(workbench.exporting());
  EXPECT_FALSE(workbench.canExport());
  // The cancel comes before the work has run, so the work itself has to find out and return false.
  workbench.cancelExport();
  EXPECT_FALSE(runHeldExport());
  deliverHeldExport(false);
  EXPECT_EQ(workbench.status(), "Export cancelled.");
  EXPECT_EQ(namesIn(folder), before);

  // The writer's reason when the file itself gave none; the tooltip adds where.
  holdExports = false;
  // Creates no file and only sets `reason`, so the words in the status can come from nowhere but
  // the writer.
  workbench.exportPdf([](const Remittances&, const fs::path&, const PaperProgressHook&, std::error_code& reason) {
    reason = std::make_error_code(std::errc::no_space_on_device);
    return false;
  });
  const std::string failed =
      "The PDF could not be exported: " + std::make_error_code(std::errc::no_space_on_device).message() + ".";
  EXPECT_EQ(workbench.status(), failed);
  EXPECT_EQ(workbench.statusDetails(), failed + "\n" + (folder / "paper.pdf").string());
  EXPECT_EQ(namesIn(folder), before);

  saveAnswer = folder / "missing" / "paper.pdf";
  // This writer never sets a reason and does not check its streams, so the error in the status has
  // to come from the export flow around it.
  workbench.exportPdf(writer());
  EXPECT_EQ(workbench.status(), "The PDF could not be exported: " +
                                    std::make_error_code(std::errc::no_such_file_or_directory).message() + ".");
}

// Printing shares the held-export queue, progress and cancel with file exports but leaves no
// folder to show. A false result alone does not decide the wording: "cancelled" and "failed" both
// return false, and only the cancel request tells them apart.
TEST_F(PaperExport, PrintingRunsAsAnExportAndSaysItsOutcome) {
  struct Case {
    const char* name;
    bool drawn;
    bool cancel;
    // The zero value {} means that the callback gives no reason; the status then ends without a
    // colon and a message.
    std::errc reason;
    const char* destination;
    std::string status;
  };
  const Case cases[] = {
      {"printed", true, false, {}, "Office", "Printed to Office."},
      {"printed to a file", true, false, {}, "/tmp/pages.pdf", "Printed to /tmp/pages.pdf."},
      {"no name", true, false, {}, "", "Printed."},
      {"cancelled", false, true, {}, "Office", "Printing cancelled."},
      {"failed", false, false, {}, "Office", "The pages could not be printed."},
      {"failed with a reason", false, false, std::errc::io_error, "Office",
       "The pages could not be printed: " + std::make_error_code(std::errc::io_error).message() + "."},
  };
  holdExports = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Captured by reference, which holds because the job is run and delivered before this round
    // ends.
    std::optional<ExportProgress> seen;
    bool toldToStop = false;
    workbench.print(
        [&](const Remittances& remittances, const PaperProgressHook& progress, std::error_code& reason) {
          EXPECT_EQ(remittances.size(), 2u);
          // Progress returns true to go on, so the result is inverted. The {4, 9} is recorded even
          // when the answer is to stop, which is why `seen` is the same for the cancelled case.
          toldToStop = !progress({4, 9});
          seen = workbench.exportProgress();
          if (c.reason != std::errc{}) reason = std::make_error_code(c.reason);
          return c.drawn && !toldToStop;
        },
        c.destination);
    ASSERT_EQ(heldExports.size(), 1u);
    EXPECT_TRUE(workbench.exporting());
    if (c.cancel) workbench.cancelExport();
    deliverHeldExport(runHeldExport());
    EXPECT_EQ(seen, (ExportProgress{4, 9}));
    EXPECT_EQ(toldToStop, c.cancel);
    EXPECT_EQ(workbench.status(), c.status);
    EXPECT_FALSE(workbench.exporting());
    EXPECT_TRUE(workbench.exportedFolder().empty()) << "no folder to show for a printer";
  }
}

}  // namespace
