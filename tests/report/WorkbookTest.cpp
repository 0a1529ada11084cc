#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "report/Workbook.h"
#include "tests/app/TempDir.h"
#include "tests/report/Builders.h"

// The workbook's own limits. Its cells are compared with the CSV by an
// independent reader in workbook_check.py.

namespace {

namespace fs = std::filesystem;
using ERAReport::WorkbookResult;

std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text.append(piece);
  return text;
}

TEST(Workbook, ACellHoldsAtMost32767Utf16Units) {
  struct Case {
    const char* name;
    std::string trace;
    WorkbookResult result;
  };
  const std::string face = "\xF0\x9F\x98\x80";  // U+1F600: two UTF-16 units
  const Case cases[] = {
      {"at the limit", std::string(ERAReport::cellTextLimit, '7'), WorkbookResult::written},
      {"one over", std::string(ERAReport::cellTextLimit + 1, '7'), WorkbookResult::textTooLong},
      {"two-byte characters at the limit", repeated("\xC3\x89", ERAReport::cellTextLimit), WorkbookResult::written},
      {"pairs at the limit", repeated(face, 16383) + "7", WorkbookResult::written},
      {"pairs one over", repeated(face, 16384), WorkbookResult::textTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = dir.path() / "report.xlsx";
    EXPECT_EQ(ERAReport::workbook({builders::payment(c.trace, 100)}, false, file), c.result);
    // A failed workbook is never written, and no scratch file stays either way.
    EXPECT_EQ(dir.names(), c.result == WorkbookResult::written ? std::vector<std::string>{"report.xlsx"}
                                                               : std::vector<std::string>{});
  }
}

TEST(Workbook, FailsWhereItCannotWrite) {
  TempDir dir;
  const std::vector<Remittance> review = {builders::workedExample()};
  EXPECT_EQ(ERAReport::workbook(review, false, dir.path() / "missing" / "report.xlsx"), WorkbookResult::failed);
  fs::create_directory(dir.path() / "folder.xlsx");
  EXPECT_EQ(ERAReport::workbook(review, false, dir.path() / "folder.xlsx"), WorkbookResult::failed);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"folder.xlsx"});
}

TEST(Workbook, SheetsHoldAHeaderAndAtLeastOneRow) {
  TempDir dir;
  const std::vector<Remittance> review = {builders::workedExample()};
  for (const std::size_t rows : {std::size_t{0}, std::size_t{1}, ERAReport::sheetRowLimit + 1}) {
    ERAReport::WorkbookOptions options;
    options.sheetRows = rows;
    EXPECT_EQ(ERAReport::workbook(review, false, dir.path() / "r.xlsx", options), WorkbookResult::failed) << rows;
  }
  ERAReport::WorkbookOptions two;
  two.sheetRows = 2;  // one row a sheet: six sheets
  EXPECT_EQ(ERAReport::workbook(review, false, dir.path() / "r.xlsx", two), WorkbookResult::written);
}

}  // namespace
