/*
 * Exercises the workbench's commands and state over the fixture's fake services, with small
 * generated remittance files. A background job either runs at once or, with `holdJobs` set, waits
 * in `held`, so a test can look at the state while an intake is under way and then land the result
 * itself. The recorded `changes` show what the listener was told, and `intakesStarted` shows
 * whether a refused command really started nothing. The last tests follow the findings, adjustment
 * totals and claim rows that the worker prepares beside the payments, and how these continue from
 * one load to the next.
 */
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/Workbench.h"
#include "tests/workbench/Fixture.h"

namespace {

using Availability = std::vector<bool>;  // import, load sample, clear, export

// Gathers the four answers in the order given at the alias, so one comparison covers them all and
// a failure prints the whole set.
Availability availability(const Workbench& workbench) {
  return {workbench.canImport(), workbench.canLoadSample(), workbench.canClear(), workbench.canExport()};
}

TEST_F(WorkbenchFixture, StartsEmptyWithOnlyImportAndSampleAvailable) {
  EXPECT_TRUE(workbench.transactions().empty());
  EXPECT_EQ(workbench.fileCount(), 0);
  EXPECT_EQ(workbench.selected(), std::nullopt);
  EXPECT_FALSE(workbench.masked());
  EXPECT_FALSE(workbench.importing());
  EXPECT_FALSE(workbench.reading());
  EXPECT_EQ(workbench.status(), "");
  EXPECT_EQ(availability(workbench), (Availability{true, true, false, false}));

  // Unavailable commands do nothing.
  workbench.clear();
  // With an answer ready, an empty list of proposed names proves that the dialog was never asked,
  // not merely that it was cancelled.
  saveAnswer = folder / "never.csv";
  workbench.exportReport(false);
  EXPECT_TRUE(proposedNames.empty());
  EXPECT_TRUE(changes.empty());
}

TEST_F(WorkbenchFixture, CommandsFollowReadingAndLoaded) {
  sample = file("sample.835", x12({"9001"}));
  // Parks the job, so the workbench stays in its reading state until finishHeldJob() is called.
  holdJobs = true;
  ASSERT_TRUE(workbench.acceptDrop({file("a.835", x12({"0001"}))}));
  ASSERT_TRUE(workbench.reading());
  EXPECT_EQ(availability(workbench), (Availability{false, false, false, false}));

  // While reading, the import, sample and clear commands do nothing, and the
  // switch still works.
  workbench.beginImport();
  EXPECT_FALSE(workbench.importing());
  workbench.loadSample();
  workbench.setMasked(true);
  EXPECT_TRUE(workbench.masked());
  // The drop's job is still the only one, although a sample file exists that loadSample() could
  // have read.
  EXPECT_EQ(held.size(), 1u);
  // A sample load would have selected payment 0 at once, so an empty selection confirms that the
  // command was ignored.
  EXPECT_EQ(workbench.selected(), std::nullopt);

  finishHeldJob();
  EXPECT_FALSE(workbench.reading());
  EXPECT_EQ(availability(workbench), (Availability{true, true, true, true}));

  // Reading with remittances loaded: export stays available, clear does not.
  ASSERT_TRUE(workbench.acceptDrop({file("b.835", x12({"0002"}))}));
  EXPECT_EQ(availability(workbench), (Availability{false, false, false, true}));
  workbench.clear();
  // Had the refused clear taken effect, the count would be 0 and payment 0001 would be missing
  // from the list checked below.
  EXPECT_EQ(workbench.fileCount(), 1);
  finishHeldJob();
  EXPECT_EQ(controlsOf(workbench.transactions()), (std::vector<std::string>{"0001", "0002"}));
}

// Five inputs, of which the first and the last are good. Failures keep their one-based position in
// the whole batch, so they are numbered 2, 3 and 4, and a bad file does not stop the ones after
// it. The folder has an accepted extension, so it is refused for what it is and not for its name.
TEST_F(WorkbenchFixture, IntakeAppendsGoodFilesAndReportsEachFailure) {
  std::filesystem::create_directory(folder / "batch.835");
  // No payment 5 exists. The value is kept as given, which makes it easy to see later that the
  // intake did not touch it.
  workbench.setSelected(5);
  workbench.setMasked(true);
  // Forgets the notifications of the two setters, so the last one recorded below belongs to the
  // intake.
  changes.clear();

  workbench.importFiles({
      file("one.835", x12({"0001", "0002"})),
      file("notes.pdf", x12({"0099"})),
      file("empty.txt", "no segments here"),
      folder / "batch.835",
      file("two.EDI", x12({"0003"})),
  });

  EXPECT_EQ(controlsOf(workbench.transactions()), (std::vector<std::string>{"0001", "0002", "0003"}));
  EXPECT_EQ(workbench.fileCount(), 2);
  // The count, then each failed file by its position and its name.
  EXPECT_EQ(workbench.status(),
            "2 file(s) loaded \u00B7 3 failed. "
            "File 2 (notes.pdf): unsupported file extension. "
            "File 3 (empty.txt): No complete X12 835 transaction was found. "
            "File 4 (batch.835): select a regular file.");
  // The details the same, one a line.
  EXPECT_EQ(workbench.statusDetails(),
            "2 file(s) loaded \u00B7 3 failed\n"
            "File 2 (notes.pdf): unsupported file extension.\n"
            "File 3 (empty.txt): No complete X12 835 transaction was found.\n"
            "File 4 (batch.835): select a regular file.");
  ASSERT_EQ(workbench.failures().size(), 3u);
  // The index counts failures from zero while `position` counts batch files from one, so the
  // second failure is file 3.
  EXPECT_EQ(workbench.failures()[1].position, 3u);
  EXPECT_EQ(workbench.failures()[1].location, folder / "empty.txt");
  EXPECT_EQ(workbench.failures()[1].reason, "No complete X12 835 transaction was found.");
  EXPECT_FALSE(workbench.reading());
  // Intake leaves the selection, the switch and the chooser flag alone.
  EXPECT_EQ(workbench.selected(), 5);
  EXPECT_TRUE(workbench.masked());
  EXPECT_FALSE(workbench.importing());
  ASSERT_FALSE(changes.empty());
  EXPECT_TRUE(touches(changes.back(), WorkbenchChange::transactions));
  EXPECT_TRUE(touches(changes.back(), WorkbenchChange::status));
  EXPECT_TRUE(touches(changes.back(), WorkbenchChange::activity));
  EXPECT_FALSE(touches(changes.back(), WorkbenchChange::selection));
}

TEST_F(WorkbenchFixture, StatusCountsFilesAcrossBatches) {
  const auto first = file("first.835", x12({"0001"}));
  workbench.importFiles({first, file("second.txt", x12({"0002"}))});
  EXPECT_EQ(workbench.status(), "2 file(s) loaded");
  EXPECT_EQ(workbench.statusDetails(), "2 file(s) loaded");

  // The status of the last intake stays while the next one runs.
  holdJobs = true;
  // Reuses a path that is already loaded: files are not compared with earlier ones, so both its
  // payment and its count are added.
  workbench.importFiles({first});
  EXPECT_TRUE(workbench.reading());
  EXPECT_EQ(workbench.status(), "2 file(s) loaded");
  finishHeldJob();
  // The same file again is appended and counted again.
  EXPECT_EQ(workbench.status(), "3 file(s) loaded");
  EXPECT_EQ(workbench.fileCount(), 3);
  EXPECT_EQ(controlsOf(workbench.transactions()), (std::vector<std::string>{"0001", "0002", "0001"}));

  // A failing batch shows the running count beside its failures.
  holdJobs = false;
  // The content is valid; the missing extension alone makes it fail. Its position is 1 because
  // positions start again with each batch, while the loaded count runs on.
  workbench.importFiles({file("remit", x12({"0003"}))});
  EXPECT_EQ(workbench.status(), "3 file(s) loaded \u00B7 1 failed. File 1 (remit): unsupported file extension.");
  EXPECT_EQ(workbench.fileCount(), 3);
  EXPECT_EQ(workbench.failures().size(), 1u);

  // The next intake replaces the failures; a reset forgets them.
  workbench.importFiles({first});
  EXPECT_EQ(workbench.status(), "4 file(s) loaded");
  EXPECT_TRUE(workbench.failures().empty());
  // The extension is accepted but no such file exists, so this fails at reading and replaces the
  // empty failure list with one entry.
  workbench.importFiles({folder / "gone.835"});
  EXPECT_EQ(workbench.failures().size(), 1u);
  workbench.clear();
  EXPECT_TRUE(workbench.failures().empty());
}

TEST_F(WorkbenchFixture, ManyFailuresNameTheFirstTwentyAndCountTheRest) {
  std::vector<std::filesystem::path> batch;
  // Only the first two of the 302 paths get a file, so files 3 to 302 fail, which makes 300. The
  // first twenty named are files 3 to 22, leaving 280 to be counted.
  for (int n = 1; n <= 302; ++n) batch.push_back(folder / ("remit-" + std::to_string(n) + ".835"));
  batch[0] = file("good-1.835", x12({"0001"}));
  batch[1] = file("good-2.835", x12({"0002"}));
  workbench.importFiles(batch);
  EXPECT_EQ(workbench.failures().size(), 300u);
  const std::string& status = workbench.status();
  EXPECT_TRUE(status.starts_with("2 file(s) loaded \u00B7 300 failed. File 3 (remit-3.835): the file could not be read. "
                                 "File 4 (remit-4.835): "))
      << status;
  EXPECT_TRUE(status.ends_with(" File 22 (remit-22.835): the file could not be read. \u2026 and 280 more")) << status;
  std::vector<std::string> lines;
  std::istringstream details(workbench.statusDetails());
  for (std::string line; std::getline(details, line);) lines.push_back(line);
  // One heading, twenty named failures and the closing count make 22 lines.
  ASSERT_EQ(lines.size(), 22u);
  EXPECT_EQ(lines.front(), "2 file(s) loaded \u00B7 300 failed");
  EXPECT_EQ(lines[1], "File 3 (remit-3.835): the file could not be read.");
  EXPECT_EQ(lines.back(), "\u2026 and 280 more");

  // With nothing loaded, the count of failures alone.
  workbench.clear();
  // Both files fail on an emptied workbench, so there is no loaded count to show and the sentence
  // starts with the failures instead.
  workbench.importFiles({folder / "remit-9.835", folder / "notes.pdf"});
  EXPECT_EQ(workbench.status(),
            "2 file(s) failed. File 1 (remit-9.835): the file could not be read. "
            "File 2 (notes.pdf): unsupported file extension.");
}

TEST_F(WorkbenchFixture, DropsAreRefusedWhenEmptyOrWhileReading) {
  // An empty drop is turned away before an intake starts and without a notification, unlike an
  // empty selection from the file chooser, which does run one.
  EXPECT_FALSE(workbench.acceptDrop({}));
  EXPECT_EQ(intakesStarted, 0);
  EXPECT_TRUE(changes.empty());

  holdJobs = true;
  EXPECT_TRUE(workbench.acceptDrop({file("a.835", x12({"0001"}))}));
  EXPECT_FALSE(workbench.acceptDrop({file("b.835", x12({"0002"}))}));
  // importFiles() gives no answer to check, so the unchanged intake count is what shows that this
  // batch was ignored.
  workbench.importFiles({file("c.835", x12({"0003"}))});
  EXPECT_EQ(intakesStarted, 1);

  // The running intake finishes as if nothing had been dropped.
  finishHeldJob();
  EXPECT_EQ(controlsOf(workbench.transactions()), (std::vector<std::string>{"0001"}));
  EXPECT_EQ(workbench.status(), "1 file(s) loaded");
  EXPECT_TRUE(held.empty());
}

TEST_F(WorkbenchFixture, FileChooserOutcomes) {
  workbench.beginImport();
  EXPECT_TRUE(workbench.importing());
  workbench.importerCancelled();
  EXPECT_FALSE(workbench.importing());
  EXPECT_EQ(intakesStarted, 0);

  workbench.beginImport();
  // Completing does two things: it lowers the chooser flag and hands the files to an intake, which
  // runs at once here because jobs are not held.
  workbench.importerCompleted({file("a.835", x12({"0001"}))});
  EXPECT_FALSE(workbench.importing());
  EXPECT_EQ(workbench.status(), "1 file(s) loaded");

  // An empty selection still runs an intake.
  workbench.beginImport();
  workbench.importerCompleted({});
  // The cancelled chooser started none, the first selection one and the empty selection the
  // second.
  EXPECT_EQ(intakesStarted, 2);
  EXPECT_EQ(workbench.status(), "1 file(s) loaded");
  EXPECT_EQ(workbench.fileCount(), 1);

  // While reading, a selection is dropped but a failure still shows.
  holdJobs = true;
  workbench.importFiles({file("b.835", x12({"0002"}))});
  workbench.importerCompleted({file("c.835", x12({"0003"}))});
  // The third intake is the held one for b.835. The selection of c.835 would have been the fourth,
  // but it is dropped and only the chooser flag is lowered.
  EXPECT_EQ(intakesStarted, 3);
  EXPECT_FALSE(workbench.importing());
  // Replaces the status text alone: the intake under way is neither stopped nor marked as
  // finished, and its payment still arrives below.
  workbench.importerFailed();
  EXPECT_EQ(workbench.status(), "The files could not be opened.");
  EXPECT_TRUE(workbench.reading());
  EXPECT_EQ(workbench.fileCount(), 1);
  finishHeldJob();
  EXPECT_EQ(controlsOf(workbench.transactions()), (std::vector<std::string>{"0001", "0002"}));
}

TEST_F(WorkbenchFixture, LoadSampleReplacesWhatWasLoaded) {
  load("a.835", {"0001", "0002"});
  load("b.835", {"0003"});
  // Selects the third payment, so that the move to 0 by the sample can be told from a selection
  // left as it was.
  workbench.setSelected(2);
  workbench.setMasked(true);
  sample = file("synthetic-balanced.835", x12({"9001"}));

  holdJobs = true;
  workbench.loadSample();
  // Reset at once; the status stays until the sample's intake replaces it.
  EXPECT_TRUE(workbench.transactions().empty());
  EXPECT_EQ(workbench.fileCount(), 0);
  // The selection is set when the command is given, before the sample's payment exists, so for a
  // while it points into an empty list.
  EXPECT_EQ(workbench.selected(), 0);
  EXPECT_EQ(workbench.status(), "2 file(s) loaded");
  EXPECT_TRUE(workbench.reading());

  finishHeldJob();
  EXPECT_EQ(controlsOf(workbench.transactions()), (std::vector<std::string>{"9001"}));
  EXPECT_EQ(workbench.fileCount(), 1);
  EXPECT_EQ(workbench.selected(), 0);
  EXPECT_TRUE(workbench.masked());
  EXPECT_EQ(workbench.status(), "1 file(s) loaded");
}

// No sample is set here, so neither command may clear the loaded payments, move the selection or
// notify. The single intake counted is the one made by load().
TEST_F(WorkbenchFixture, MissingSampleIsASilentNoOp) {
  load("a.835", {"0001"});
  workbench.setSelected(0);
  changes.clear();
  workbench.loadSample();
  workbench.reviewSampleIfRequested({"quillfen", "--review-sample"});
  EXPECT_EQ(controlsOf(workbench.transactions()), (std::vector<std::string>{"0001"}));
  EXPECT_EQ(workbench.fileCount(), 1);
  EXPECT_EQ(workbench.status(), "1 file(s) loaded");
  EXPECT_EQ(intakesStarted, 1);
  EXPECT_TRUE(changes.empty());

  workbench.clear();
  workbench.reviewSampleIfRequested({"quillfen", "--review-sample"});
  // Even on an empty, idle workbench the launch option must not select payment 0 when there is no
  // sample to put there.
  EXPECT_EQ(workbench.selected(), std::nullopt);
  EXPECT_EQ(intakesStarted, 1);
}

TEST_F(WorkbenchFixture, ClearResetsAllButTheSwitch) {
  load("a.835", {"0001"});
  workbench.setSelected(0);
  workbench.setMasked(true);
  workbench.clear();
  EXPECT_TRUE(workbench.transactions().empty());
  EXPECT_EQ(workbench.fileCount(), 0);
  EXPECT_EQ(workbench.selected(), std::nullopt);
  EXPECT_EQ(workbench.status(), "");
  EXPECT_TRUE(workbench.masked());
  EXPECT_FALSE(workbench.canClear());
}

// The list is shared by pointer, and a load puts a new list in place of the old one instead of
// extending it. A holder can therefore go on reading its own list while payments are added or
// cleared.
TEST_F(WorkbenchFixture, APaymentListAWorkerHoldsStaysAsItWas) {
  load("a.835", {"0001", "0002"});
  const std::shared_ptr<const Remittances> kept = workbench.sharedTransactions();
  // The address is remembered as well as the contents, since equal contents alone would not show
  // that the elements stayed where they were.
  const Remittance* first = &kept->front();
  load("b.835", {"0003"});
  EXPECT_EQ(controlsOf(*kept), (std::vector<std::string>{"0001", "0002"}));
  EXPECT_EQ(&kept->front(), first) << "the list was changed in place";
  EXPECT_EQ(controlsOf(workbench.transactions()), (std::vector<std::string>{"0001", "0002", "0003"}));
  // Clearing lets go of the workbench's own reference only; `kept` still owns its list of two.
  workbench.clear();
  EXPECT_EQ(kept->size(), 2u);
  EXPECT_TRUE(workbench.transactions().empty());
}

// The whole argument has to match, including its case, and may stand anywhere in the list. A value
// after an equals sign, a leading space, a single dash or an extra letter each prevents the match.
TEST_F(WorkbenchFixture, LaunchOptionMatchesOnlyTheExactArgument) {
  struct Case {
    std::vector<std::string> arguments;
    bool loads;
  };
  const std::vector<Case> cases = {
      {{"quillfen", "--review-sample"}, true},
      {{"--review-sample"}, true},  // the program name counts too
      {{"quillfen", "--other", "--review-sample", "x"}, true},
      {{"quillfen"}, false},
      {{}, false},
      {{"quillfen", "--Review-Sample"}, false},
      {{"quillfen", "--review-sample=1"}, false},
      {{"quillfen", " --review-sample"}, false},
      {{"quillfen", "-review-sample"}, false},
      {{"quillfen", "--review-samples"}, false},
  };
  sample = file("synthetic-balanced.835", x12({"9001"}));
  for (const Case& c : cases) {
    std::string shown;
    // The brackets make a leading space visible in a failure message and show where each argument
    // ends.
    for (const std::string& argument : c.arguments) shown += "[" + argument + "]";
    SCOPED_TRACE(shown);
    // A new workbench for each case, because the option acts only on an empty one and a case that
    // loads would spoil those after it.
    Workbench fresh(fakeServices());
    fresh.reviewSampleIfRequested(c.arguments);
    EXPECT_EQ(fresh.transactions().size(), c.loads ? 1u : 0u);
    EXPECT_EQ(fresh.selected(), c.loads ? std::optional<std::int64_t>(0) : std::nullopt);
    EXPECT_EQ(fresh.status(), c.loads ? "1 file(s) loaded" : "");
  }
}

TEST_F(WorkbenchFixture, LaunchOptionWaitsForAnEmptyIdleWorkbench) {
  sample = file("synthetic-balanced.835", x12({"9001"}));
  const std::vector<std::string> arguments{"quillfen", "--review-sample"};

  holdJobs = true;
  workbench.reviewSampleIfRequested(arguments);
  // Selected as soon as the request is made, while the sample is still being read.
  EXPECT_EQ(workbench.selected(), 0);
  EXPECT_TRUE(workbench.reading());
  // Shown again while reading: nothing more starts.
  workbench.reviewSampleIfRequested(arguments);
  EXPECT_EQ(intakesStarted, 1);
  finishHeldJob();

  // Shown again with the sample loaded: nothing changes.
  workbench.setSelected(std::nullopt);
  workbench.reviewSampleIfRequested(arguments);
  EXPECT_EQ(intakesStarted, 1);
  EXPECT_EQ(workbench.selected(), std::nullopt);
  EXPECT_EQ(controlsOf(workbench.transactions()), (std::vector<std::string>{"9001"}));
}

}  // namespace

// A claim that bills 150.00 and is paid 100.00 leaves 50.00 unexplained, so each one counts as
// unbalanced. A repeated payment is found by comparison with all that was loaded before, not just
// with its own batch.
TEST_F(WorkbenchFixture, FindingsAreMadeOnTheWorkerAcrossBatches) {
  // Every fixture claim bills 150.00 and is paid 100.00 with no adjustment.
  const auto first = file("first.835", x12({"0001", "0002"}));
  workbench.importFiles({first});
  EXPECT_EQ(workbench.findings().payments.size(), 2u);
  EXPECT_EQ(workbench.findings().unbalancedClaims, 2u);
  EXPECT_EQ(workbench.findings().repeated, 0u);

  // The same file again: its payments repeat the first two, found by the
  // worker against what was loaded before.
  holdJobs = true;
  workbench.importFiles({first});
  ASSERT_EQ(held.size(), 1u);
  // Calls the worker's half by hand, so its result can be inspected before the other half applies
  // it.
  IntakeResult result = held.front().work();
  ASSERT_EQ(result.findings.payments.size(), 2u);
  // `repeats` is an index into the whole loaded list: the batch's payments 0 and 1 match the
  // payments 0 and 1 loaded first.
  EXPECT_EQ(result.findings.payments[0].repeats, std::optional<std::size_t>(0));
  EXPECT_EQ(result.findings.payments[1].repeats, std::optional<std::size_t>(1));
  EXPECT_EQ(result.findings.repeated, 2u);
  held.front().done(std::move(result));
  held.clear();
  // Landing adds the batch to what was there: 2 + 2 payments, 0 + 2 repeated and 2 + 2 unbalanced
  // claims.
  EXPECT_EQ(workbench.findings().payments.size(), 4u);
  EXPECT_EQ(workbench.findings().repeated, 2u);
  EXPECT_EQ(workbench.findings().unbalancedClaims, 4u);

  // A result made without them is checked when it lands.
  IntakeResult bare = readFiles({first}, workbench.fileCount());
  holdJobs = true;
  workbench.importFiles({first});
  // The held job's own work is never run; its completion is given the bare result instead, so the
  // findings have to be made at this point.
  held.front().done(std::move(bare));
  held.clear();
  ASSERT_EQ(workbench.findings().payments.size(), 6u);
  // Payment 5 is the second one of the third load. It points to the first occurrence, at 1, and
  // not to the later copy at 3.
  EXPECT_EQ(workbench.findings().payments[5].repeats, std::optional<std::size_t>(1));

  // Clear forgets them all: the next load repeats nothing.
  holdJobs = false;
  workbench.clear();
  // Equal to a newly made value, so no earlier payment is left for the next load to be compared
  // with.
  EXPECT_EQ(workbench.findings(), ERAReport::ReviewFindings());
  workbench.importFiles({first});
  EXPECT_EQ(workbench.findings().repeated, 0u);
}

// The adjustments by reason are summed on the worker and added up across
// loads, a result made without them summed when it lands; Clear empties them.
TEST_F(WorkbenchFixture, AdjustmentsByReasonAddUpAcrossLoads) {
  // One claim charges 10 and is paid 8, with the remaining 2 adjusted under group CO, reason 45.
  // The totals are kept in hundredths, so the amount 2 appears as 200.
  const auto first = file("first.835", "ST*835*1~BPR*I*8*C*ACH~TRN*1*T1~CLP*A*1*10*8~CAS*CO*45*2~SE*6*1~");
  workbench.importFiles({first});
  ASSERT_TRUE(workbench.adjustments().has_value());
  EXPECT_EQ(workbench.adjustments()->reasons, (std::vector<ERAReport::ReasonTotal>{{"CO", "45", 1, 0, 200}}));

  holdJobs = true;
  workbench.importFiles({first});
  ASSERT_EQ(held.size(), 1u);
  IntakeResult result = held.front().work();
  // Proves that the sum was made by the worker and not added while landing.
  EXPECT_TRUE(result.adjustments.has_value());
  held.front().done(std::move(result));
  held.clear();
  IntakeResult bare = readFiles({first}, workbench.fileCount());
  workbench.importFiles({first});
  held.front().done(std::move(bare));
  held.clear();
  // Three loads of the same file, the last one without its own sum, give one entry with a count of
  // 3 and 3 x 200 = 600, not three entries.
  EXPECT_EQ(workbench.adjustments()->reasons, (std::vector<ERAReport::ReasonTotal>{{"CO", "45", 3, 0, 600}}));

  holdJobs = false;
  workbench.clear();
  // After a clear the summary is present but empty, which is not the same as having none.
  EXPECT_EQ(workbench.adjustments(), std::optional<ERAReport::AdjustmentsByReason>(ERAReport::AdjustmentsByReason{}));
}

TEST_F(WorkbenchFixture, ClaimRowsAreNumberedOnTheWorkerAcrossBatches) {
  // One claim per payment: the rows follow the payments.
  workbench.importFiles({file("first.835", x12({"0001", "0002"}))});
  EXPECT_EQ(workbench.claimRows().size(), 2u);

  // A later batch is numbered on from the rows already loaded, by its worker.
  holdJobs = true;
  workbench.importFiles({file("second.835", x12({"0003", "0004", "0005"}))});
  ASSERT_EQ(held.size(), 1u);
  IntakeResult result = held.front().work();
  // Two rows are already loaded, so the first new payment starts at row 2. With one claim each,
  // the three payments start at 2, 3 and 4, and the last entry, 5, is the row count after the
  // batch.
  EXPECT_EQ(result.claimStarts, (std::vector<std::size_t>{2, 3, 4, 5}));
  held.front().done(std::move(result));
  held.clear();
  // The index extended batch by batch has to equal one built afresh from all the payments.
  EXPECT_EQ(workbench.claimRows(), ClaimRowIndex(workbench.transactions()));
  // Row 3 is the first claim, number 0, of payment 3, which is the second payment of the second
  // batch.
  EXPECT_EQ(workbench.claimRows().at(3), (ClaimPosition{3, 0}));

  // A result made without them is numbered when it lands.
  workbench.importFiles({file("third.835", x12({"0006"}))});
  // Hands over a result read directly, in place of the one the held job would have made, so the
  // numbering has to happen on landing.
  held.front().done(readFiles({folder / "third.835"}, workbench.fileCount()));
  held.clear();
  EXPECT_EQ(workbench.claimRows(), ClaimRowIndex(workbench.transactions()));
  // Two, three and one payments with a claim each make six rows.
  EXPECT_EQ(workbench.claimRows().size(), 6u);

  // Clear and the sample start the rows again from none.
  holdJobs = false;
  workbench.clear();
  EXPECT_EQ(workbench.claimRows().size(), 0u);
  // After the clear, the same file has to be numbered from row 0 again and not from the six rows
  // that were there.
  workbench.importFiles({folder / "third.835"});
  EXPECT_EQ(workbench.claimRows(), ClaimRowIndex(workbench.transactions()));
}
