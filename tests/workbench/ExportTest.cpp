#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/Workbench.h"
#include "report/ERAReport.h"
#include "tests/workbench/Fixture.h"

namespace {

std::vector<std::filesystem::path> entriesOf(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> entries;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) entries.push_back(entry.path());
  std::sort(entries.begin(), entries.end());
  return entries;
}

class Export : public WorkbenchFixture {
protected:
  void SetUp() override { load("a.835", {"0001", "0002"}); }
};

TEST_F(Export, WritesTheReportBytesThroughTheAtomicWrite) {
  const std::string expected = ERAReport::csv(workbench.transactions(), false);
  saveAnswer = folder / "report.csv";
  workbench.exportReport(false);
  EXPECT_EQ(proposedNames, (std::vector<std::string>{"era835-report.csv"}));
  EXPECT_EQ(readBytes(folder / "report.csv"), expected);
  EXPECT_EQ(workbench.status(), "Report exported.");
  ASSERT_FALSE(changes.empty());
  EXPECT_TRUE(touches(changes.back(), WorkbenchChange::status));
}

TEST_F(Export, ReplacesAnExistingFileCompletely) {
  const std::string expected = ERAReport::csv(workbench.transactions(), false);
  saveAnswer = file("report.csv", std::string(expected.size() * 3, 'x'));
  workbench.exportReport(false);
  EXPECT_EQ(readBytes(*saveAnswer), expected);
  EXPECT_EQ(entriesOf(folder), (std::vector<std::filesystem::path>{folder / "a.835", folder / "report.csv"}));
}

TEST_F(Export, FailsIntoAMissingFolderLeavingNothing) {
  const auto before = entriesOf(folder);
  saveAnswer = folder / "missing" / "report.csv";
  workbench.exportReport(false);
  EXPECT_EQ(workbench.status(), "The report could not be exported.");
  EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
  EXPECT_EQ(entriesOf(folder), before);

  // A cancelled dialog afterwards keeps the failure on the status line.
  saveAnswer.reset();
  changes.clear();
  workbench.exportReport(false);
  EXPECT_EQ(workbench.status(), "The report could not be exported.");
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(entriesOf(folder), before);
}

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
  ASSERT_NE(full, redacted);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proposed + std::string(c.hideIdentifiers ? " switch on" : " switch off"));
    workbench.setMasked(c.hideIdentifiers);
    proposedNames.clear();
    saveAnswer = folder / "out.csv";
    workbench.exportReport(c.redactedCommand ? true : workbench.masked());
    EXPECT_EQ(proposedNames, (std::vector<std::string>{c.proposed}));
    EXPECT_EQ(readBytes(folder / "out.csv"), c.redacted ? redacted : full);
  }
}

TEST_F(Export, ReportShowsTheReviewAsItWasWhenAskedFor) {
  const std::string expected = ERAReport::csv(workbench.transactions(), false);
  holdJobs = true;
  workbench.importFiles({file("b.835", x12({"0003"}))});
  // The intake lands while the modal dialog is open.
  whileDialogIsOpen = [this] { finishHeldJob(); };
  saveAnswer = folder / "report.csv";
  workbench.exportReport(false);
  EXPECT_EQ(workbench.transactions().size(), 3u);
  EXPECT_EQ(readBytes(folder / "report.csv"), expected);
  EXPECT_EQ(workbench.status(), "Report exported.");
}

}  // namespace
