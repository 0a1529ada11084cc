#include <sys/resource.h>  // setrlimit
#include <sys/wait.h>      // waitpid
#include <unistd.h>        // fork, pipe

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "app/AtomicWrite.h"
#include "app/Workbench.h"
#include "tests/app/Unprivileged.h"
#include "tests/workbench/Fixture.h"

// The workbook through the export flow. What the cells hold is compared with
// the CSV by an independent reader (tests/report/workbook_check.py); here it
// is the flow: the choice in the dialog, the atomic write and its failures.

namespace {

namespace fs = std::filesystem;

const std::string exported = "Report exported to ";
// A failed export says why after the colon, in the system's words.
const std::string exportFailed = "The report could not be exported: ";
std::string failedBecause(std::errc reason) { return exportFailed + std::make_error_code(reason).message() + "."; }

bool isZip(const fs::path& file) { return readBytes(file).rfind("PK\x03\x04", 0) == 0; }

class WorkbookExport : public WorkbenchFixture {
protected:
  void SetUp() override {
    saveFormat = ReportFormat::workbook;
    target = folder / "target";
    fs::create_directory(target);
  }

  /// Loads a review large enough that a write gets well under way.
  void loadLarge() {
    std::vector<std::string> controls;
    for (int i = 0; i < 3000; ++i) controls.push_back(std::to_string(1000 + i));
    load("a.835", controls);
  }

  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(target)) {
      names.push_back(entry.path().lexically_relative(target).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  /// Runs `work` in a child process and returns the text it hands back, so a
  /// resource limit set there binds nothing else in the run.
  fs::path target;
};

TEST_F(WorkbookExport, ChoosingTheWorkbookWritesItInPlaceOfTheCsv) {
  load("a.835", {"0001", "0002"});
  saveAnswer = target / "review.xlsx";
  workbench.exportReport(false);
  // The dialog opens on the CSV's name; the workbook is the user's choice in it.
  EXPECT_EQ(proposedNames, (std::vector<std::string>{"era835-report.csv"}));
  EXPECT_EQ(workbench.status(), exported + "review.xlsx in " + target.string() + ".");
  EXPECT_TRUE(isZip(target / "review.xlsx"));
  // No temporary and no scratch file stays behind.
  EXPECT_EQ(entries(), std::vector<std::string>{"review.xlsx"});

  // Over an existing file, which it replaces.
  std::ofstream(target / "old.xlsx") << "an old report";
  saveAnswer = target / "old.xlsx";
  workbench.exportReport(true);
  EXPECT_EQ(workbench.status(), exported + "old.xlsx in " + target.string() + ".");
  EXPECT_TRUE(isZip(target / "old.xlsx"));
  EXPECT_EQ(entries(), (std::vector<std::string>{"old.xlsx", "review.xlsx"}));
}

TEST_F(WorkbookExport, TheWorkbookCommandProposesTheWorkbookAndTheDialogDecides) {
  load("a.835", {"0001"});
  saveAnswer = target / "review.xlsx";
  saveFormat = ReportFormat::workbook;
  workbench.exportReport(false, ReportFormat::workbook);
  EXPECT_EQ(workbench.status(), exported + "review.xlsx in " + target.string() + ".");
  EXPECT_TRUE(isZip(target / "review.xlsx"));
  workbench.setMasked(true);
  // The user may still pick the CSV in the dialog: the answer decides.
  saveAnswer = target / "review.csv";
  saveFormat = ReportFormat::csv;
  workbench.exportReport(workbench.masked(), ReportFormat::workbook);
  EXPECT_EQ(proposedNames, (std::vector<std::string>{"era835-report.xlsx", "era835-redacted.xlsx"}));
  EXPECT_EQ(workbench.status(), exported + "review.csv in " + target.string() + ".");
  EXPECT_TRUE(readBytes(target / "review.csv").starts_with("\xEF\xBB\xBF"));
}

TEST_F(WorkbookExport, ProposedNamesFollowTheType) {
  EXPECT_EQ(Workbench::proposedReportName(false), "era835-report.csv");
  EXPECT_EQ(Workbench::proposedReportName(true), "era835-redacted.csv");
  EXPECT_EQ(Workbench::proposedReportName(false, ReportFormat::workbook), "era835-report.xlsx");
  EXPECT_EQ(Workbench::proposedReportName(true, ReportFormat::workbook), "era835-redacted.xlsx");
}

TEST_F(WorkbookExport, TargetsThatCannotBeWrittenLeaveNothing) {
  load("a.835", {"0001"});
  fs::create_directory(target / "folder.xlsx");
  fs::create_directory_symlink(target / "folder.xlsx", target / "folder-link.xlsx");
  std::ofstream(target / "plain") << "a file, not a folder";
  fs::create_symlink(target / "missing" / "report.xlsx", target / "dangling.xlsx");
  const std::vector<std::string> before = entries();

  for (const fs::path& location : {target / "folder.xlsx", target / "folder-link.xlsx", target / "plain" / "r.xlsx",
                                   target / "dangling.xlsx", target / "missing" / "r.xlsx"}) {
    SCOPED_TRACE(location.string());
    saveAnswer = location;
    workbench.exportReport(false);
    EXPECT_TRUE(workbench.status().starts_with(exportFailed)) << workbench.status();
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(readBytes(target / "plain"), "a file, not a folder");
  }
}

// As a user whom the permissions bind.
TEST_F(WorkbookExport, FolderWithoutWritePermissionLeavesNothing) {
  load("a.835", {"0001"});
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_exec);
  saveAnswer = target / "report.xlsx";
  const std::string status = unprivileged::run({folder}, [this] {
    workbench.exportReport(false);
    return workbench.status();
  });
  fs::permissions(target, fs::perms::owner_all);
  EXPECT_EQ(status, failedBecause(std::errc::permission_denied));
  EXPECT_TRUE(entries().empty());
}

// The file size limit stops a write part way: early in the sheets, halfway,
// or at the zip's very last byte. The file that was there stays as it was,
// and nothing else is left.
TEST_F(WorkbookExport, WriteThatFailsMidwayKeepsTheOldFile) {
  loadLarge();
  saveAnswer = target / "size.xlsx";
  workbench.exportReport(false);
  ASSERT_TRUE(workbench.status().starts_with(exported)) << workbench.status();
  const auto finished = static_cast<rlim_t>(fs::file_size(target / "size.xlsx"));
  fs::remove(target / "size.xlsx");
  ASSERT_GT(finished, 64u * 1024) << "the write must get well under way before it fails";

  const fs::path report = target / "report.xlsx";
  for (const rlim_t limit : {finished / 8, finished / 2, finished - 1}) {
    SCOPED_TRACE("limit " + std::to_string(limit) + " bytes, the workbook has " + std::to_string(finished));
    std::ofstream(report, std::ios::binary) << "old report";
    const std::string status = unprivileged::inChild([this, limit] {
      std::signal(SIGXFSZ, SIG_IGN);  // so write() fails with EFBIG instead
      rlimit fileSize{};
      ::getrlimit(RLIMIT_FSIZE, &fileSize);
      fileSize.rlim_cur = limit;
      if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0) return std::string("setrlimit failed");
      workbench.exportReport(false);
      return workbench.status();
    });
    EXPECT_EQ(status, failedBecause(std::errc::file_too_large));
    EXPECT_EQ(readBytes(report), "old report");
    EXPECT_EQ(entries(), std::vector<std::string>{"report.xlsx"});
  }
}

TEST_F(WorkbookExport, TextLongerThanACellFailsLeavingNothing) {
  // A trace of 40,000 characters: the CSV holds it, a cell cannot.
  workbench.importFiles(
      {file("long.835", "ST*835*1~BPR*I*10*C*ACH~TRN*1*" + std::string(40000, '7') + "~CLP*A*1*10*10~SE*5*1~")});
  ASSERT_EQ(workbench.transactions().size(), 1u);
  std::ofstream(target / "report.xlsx") << "old report";
  saveAnswer = target / "report.xlsx";
  workbench.exportReport(false);
  EXPECT_EQ(workbench.status(),
            "The report could not be exported: a text is longer than the 32,767 characters a workbook cell holds; "
            "the CSV keeps it.");
  EXPECT_EQ(readBytes(target / "report.xlsx"), "old report");
  EXPECT_EQ(entries(), std::vector<std::string>{"report.xlsx"});

  saveFormat = ReportFormat::csv;
  saveAnswer = target / "report.csv";
  workbench.exportReport(false);
  EXPECT_EQ(workbench.status(), exported + "report.csv in " + target.string() + ".");
}

// The atomic write for a file that a library writes by name.
TEST_F(WorkbookExport, ProducedFileReplacesTheTargetOnlyWhenWhole) {
  const fs::path report = target / "report.xlsx";
  std::ofstream(report) << "old report";
  fs::path seen;
  auto writeAndReport = [&seen](bool outcome) {
    return [&seen, outcome](const fs::path& temporary) {
      seen = temporary;
      std::ofstream(temporary) << "new report";
      return outcome;
    };
  };

  // The producer fails: the target stays, its temporary goes.
  EXPECT_FALSE(produceFileAtomically(report, writeAndReport(false)));
  EXPECT_EQ(seen.parent_path(), target);
  EXPECT_EQ(readBytes(report), "old report");
  EXPECT_EQ(entries(), std::vector<std::string>{"report.xlsx"});

  // The temporary was swapped for another file: that one is not put in place.
  EXPECT_FALSE(produceFileAtomically(report, [](const fs::path& temporary) {
    fs::remove(temporary);
    std::ofstream(temporary) << "someone else's";
    return true;
  }));
  EXPECT_EQ(readBytes(report), "old report");
  EXPECT_EQ(entries(), std::vector<std::string>{"report.xlsx"});

  EXPECT_TRUE(produceFileAtomically(report, writeAndReport(true)));
  EXPECT_EQ(readBytes(report), "new report");
  EXPECT_EQ(entries(), std::vector<std::string>{"report.xlsx"});
}

}  // namespace
