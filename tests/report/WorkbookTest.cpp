#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <limits>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "fuzz/SheetReader.h"
#include "report/Adjustments.h"
#include "report/ERAReport.h"
#include "report/Thresholds.h"
#include "report/Workbook.h"
#include "report/WorkbookParts.h"  // defaultRowsPerWorker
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
  const Remittances review = {builders::workedExample()};
  // The system's reason goes where the caller asks for it.
  std::error_code reason;
  ERAReport::WorkbookOptions options;
  options.reason = &reason;
  EXPECT_EQ(ERAReport::workbook(review, false, dir.path() / "missing" / "report.xlsx", options),
            WorkbookResult::failed);
  EXPECT_EQ(reason, std::errc::no_such_file_or_directory);
  fs::create_directory(dir.path() / "folder.xlsx");
  EXPECT_EQ(ERAReport::workbook(review, false, dir.path() / "folder.xlsx"), WorkbookResult::failed);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"folder.xlsx"});
}

// The parts told go from none to all and never back, all on the caller's
// thread though the rows are formatted on others; the rows are the first of
// them, and a stop asked anywhere leaves no workbook.
TEST(Workbook, ProgressCountsTheRowsThenTheRest) {
  const Remittances review = {builders::payment("T", 0, std::vector<std::int64_t>(80'000, 0))};
  const std::uint64_t rows = ERAReport::rowCount(review);
  std::vector<ERAReport::WorkbookProgress> told;
  ERAReport::WorkbookOptions options;
  const std::thread::id caller = std::this_thread::get_id();
  std::size_t elsewhere = 0;
  options.progress = [&](const ERAReport::WorkbookProgress& progress) {
    told.push_back(progress);
    if (std::this_thread::get_id() != caller) ++elsewhere;
    return true;
  };
  TempDir dir;
  ASSERT_EQ(ERAReport::workbook(review, false, dir.path() / "report.xlsx", options), WorkbookResult::written);
  ASSERT_GE(told.size(), 4u);
  const std::uint64_t total = told.front().total;
  EXPECT_GT(total, rows);
  EXPECT_EQ(told.front().done, 0u);
  EXPECT_EQ(told.back(), (ERAReport::WorkbookProgress{total, total}));
  for (std::size_t k = 1; k < told.size(); ++k) {
    EXPECT_EQ(told[k].total, total);
    EXPECT_GE(told[k].done, told[k - 1].done) << k;
  }
  EXPECT_GT(std::count_if(told.begin(), told.end(), [&](const auto& p) { return p.done > 0 && p.done < rows; }), 1)
      << "the rows are told as they go";
  EXPECT_EQ(elsewhere, 0u);

  for (const std::uint64_t stopAt : {rows / 2, rows + 1, total - 1}) {
    SCOPED_TRACE(stopAt);
    options.progress = [stopAt](const ERAReport::WorkbookProgress& progress) { return progress.done < stopAt; };
    EXPECT_EQ(ERAReport::workbook(review, false, dir.path() / "stopped.xlsx", options), WorkbookResult::stopped);
  }
}

/// The descriptors this process has open.
std::size_t openDescriptors() {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
}

// A workbook written, refused for a text too long, stopped while its parts
// are on the workers, or failed for a folder that is not there, gives back
// every descriptor and leaves nothing but what was written: a thousand of
// them in one process, as a long day in the window.
TEST(Workbook, AThousandExportsLeaveNoDescriptorAndNoFile) {
  const Remittances small = {builders::workedExample()};
  const Remittances tooLong = {builders::payment(std::string(ERAReport::cellTextLimit + 1, '7'), 100)};
  // Rows enough for two workers, busy when the stop comes.
  const Remittances large = {builders::payment("T", 0, std::vector<std::int64_t>(140'000, 0))};
  ASSERT_GT(ERAReport::rowCount(large), ERAReport::detail::defaultRowsPerWorker);
  TempDir dir;
  const fs::path file = dir.path() / "report.xlsx";
  const std::size_t before = openDescriptors();
  for (int k = 0; k < 1000; ++k) {
    SCOPED_TRACE(k);
    ERAReport::WorkbookOptions options;
    switch (k % 4) {
      case 0:
        ASSERT_EQ(ERAReport::workbook(small, false, file, options), WorkbookResult::written);
        break;
      case 1:
        ASSERT_EQ(ERAReport::workbook(tooLong, false, file, options), WorkbookResult::textTooLong);
        break;
      case 2:
        options.progress = [](const ERAReport::WorkbookProgress& progress) { return progress.done == 0; };
        ASSERT_EQ(ERAReport::workbook(large, false, file, options), WorkbookResult::stopped);
        break;
      default:
        ASSERT_EQ(ERAReport::workbook(small, false, dir.path() / "missing" / "report.xlsx", options),
                  WorkbookResult::failed);
    }
    fs::remove(file);
    ASSERT_EQ(dir.names(), std::vector<std::string>{});
  }
  EXPECT_EQ(openDescriptors(), before);
}

TEST(Workbook, SheetsHoldAHeaderAndAtLeastOneRow) {
  TempDir dir;
  const Remittances review = {builders::workedExample()};
  for (const std::size_t rows : {std::size_t{0}, std::size_t{1}, ERAReport::sheetRowLimit + 1}) {
    ERAReport::WorkbookOptions options;
    options.sheetRows = rows;
    EXPECT_EQ(ERAReport::workbook(review, false, dir.path() / "r.xlsx", options), WorkbookResult::failed) << rows;
  }
  ERAReport::WorkbookOptions two;
  two.sheetRows = 2;  // one row a sheet: six sheets
  EXPECT_EQ(ERAReport::workbook(review, false, dir.path() / "r.xlsx", two), WorkbookResult::written);
}

// What a spreadsheet reads back is the text itself, also where the
// format's own escapes meet the characters that are written escaped.
TEST(Workbook, TextsReadBackAsWritten) {
  using namespace std::string_literals;
  const std::string texts[] = {
      "plain",
      "_x0041_",               // a literal escape
      "_x0041_x0042_",
      "_x0041\x01"s,           // an escape's look-alike before a control character
      "_xD800\0"s,             // and before NUL: never a lone surrogate
      "_x0041\xEF\xBF\xBE"s,   // and before U+FFFE
      "a\0b\x1F\x7F"s,
      "\xEF\xBF\xBF_x"s,
      " spaces at both ends ",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(::testing::PrintToString(text));
    TempDir dir;
    const fs::path file = dir.path() / "report.xlsx";
    ASSERT_EQ(ERAReport::workbook({builders::payment(text, 100)}, false, file), WorkbookResult::written);
    const auto zip = ERAFuzz::readWhole(file.string());
    ASSERT_TRUE(zip);
    const auto cells = ERAFuzz::readSheet(*zip, 1);
    ASSERT_TRUE(cells) << "the sheet reads back";
    EXPECT_EQ(cells->at({1, 1}).value, text);  // the trace, in the Transaction column
  }
}

/// What a cell in the money format shows: a number to two decimals, or its text.
std::string shown(const ERAFuzz::Cell& cell) {
  if (!cell.number) return cell.value;
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, std::stod(cell.value), std::chars_format::fixed, 2);
  return std::string(buffer, end.ptr);
}

// An amount a number cell would show rounded (more than 15 significant
// digits) is a text cell of its money text; the rest stay numbers.
TEST(Workbook, AmountsBeyondWhatANumberShowsAreTextCells) {
  constexpr std::int64_t largest = ERAReport::largestNumberCell;
  struct Case {
    std::int64_t payment;
    std::vector<std::int64_t> claimsPaid;
    const char* paid;      // the Payment row's Paid cell
    bool paidIsNumber;
    const char* variance;  // and its Variance cell
    bool varianceIsNumber;
  };
  const Case cases[] = {
      {largest, {}, "9999999999999.99", true, "9999999999999.99", true},
      {-largest, {}, "-9999999999999.99", true, "-9999999999999.99", true},
      {largest + 1, {}, "10000000000000.00", false, "10000000000000.00", false},
      {std::int64_t{1} << 53, {}, "90071992547409.92", false, "90071992547409.92", false},
      {(std::int64_t{1} << 53) + 1, {}, "90071992547409.93", false, "90071992547409.93", false},
      // A variance of sums, which no single amount of a file reaches.
      {1, {largest, 1, 1}, "0.01", true, "-10000000000000.00", false},
      {std::numeric_limits<std::int64_t>::min() + 2, {-1, -1}, "-92233720368547758.06", false,
       "-92233720368547758.04", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paid);
    TempDir dir;
    const fs::path file = dir.path() / "report.xlsx";
    const Remittance r = builders::payment("T", c.payment, c.claimsPaid);
    ASSERT_EQ(ERAReport::money(r.variance()), c.variance);
    ASSERT_EQ(ERAReport::workbook({r}, false, file), WorkbookResult::written);
    const auto zip = ERAFuzz::readWhole(file.string());
    ASSERT_TRUE(zip);
    const auto cells = ERAFuzz::readSheet(*zip, 1);
    ASSERT_TRUE(cells);
    const ERAFuzz::Cell& paid = cells->at({1, 11});
    const ERAFuzz::Cell& variance = cells->at({1, 14});
    EXPECT_EQ(paid.number, c.paidIsNumber);
    EXPECT_EQ(shown(paid), c.paid);
    EXPECT_EQ(variance.number, c.varianceIsNumber);
    EXPECT_EQ(shown(variance), c.variance);
  }
}

// Summed on a thread of its own or after the sheets, the findings and the
// adjustments are the same: the payments one run short of the threshold
// show as they do among one more, and the adjustments are the review's.
TEST(Workbook, PaymentsAndAdjustmentsAreTheSameEitherSideOfSummingAside) {
  const std::size_t threshold = ERAReport::thresholds::workbookPaymentsSummedAside;
  Remittances review;
  for (std::size_t p = 0; p < threshold; ++p) {
    Remittance payment = builders::workedExample();
    // A variance, a repeat of the first payment, and traces of their own.
    payment.trace = builders::keep(p == 3 ? "TRACE-0" : "TRACE-" + std::to_string(p));
    if (p == 5) payment.payment += 1;
    payment.providerAdjustments.push_back(builders::providerAdjustment("L6", "R" + std::to_string(p), 100));
    review.push_back(std::move(payment));
  }
  const Remittances fewer(review.begin(), review.end() - 1);
  TempDir dir;
  const auto sheets = [&](const Remittances& payments, const char* name) {
    const fs::path file = dir.path() / name;
    EXPECT_EQ(ERAReport::workbook(payments, false, file), WorkbookResult::written);
    const auto zip = ERAFuzz::readWhole(file.string());
    EXPECT_TRUE(zip);
    return std::pair{ERAFuzz::readSheet(*zip, 2), ERAFuzz::readSheet(*zip, 3)};
  };
  const auto [fewerPayments, fewerAdjustments] = sheets(fewer, "fewer.xlsx");
  const auto [allPayments, allAdjustments] = sheets(review, "all.xlsx");
  ASSERT_TRUE(fewerPayments && allPayments && fewerAdjustments && allAdjustments);
  std::size_t compared = 0;
  for (const auto& [at, cell] : *fewerPayments) {
    const auto same = allPayments->find(at);
    ASSERT_NE(same, allPayments->end()) << at.first << "," << at.second;
    EXPECT_EQ(same->second.value, cell.value) << at.first << "," << at.second;
    ++compared;
  }
  EXPECT_GT(compared, threshold * 4);
  // The adjustments of each review, provider rows included, as its table sums them.
  for (const auto* pair : {&fewerAdjustments, &allAdjustments}) {
    const Remittances& payments = pair == &fewerAdjustments ? fewer : review;
    const auto table = ERAReport::adjustmentsByReason(payments);
    ASSERT_TRUE(table);
    const auto& cells = **pair;
    const std::size_t rows = table->reasons.size() + table->providers.size();
    EXPECT_EQ(cells.count({rows, 0}), 1u);
    EXPECT_EQ(cells.count({rows + 1, 0}), 0u);
    std::size_t providerL6 = 0;
    for (std::size_t row = 1; row <= rows; ++row) {
      if (cells.at({row, 0}).value == "Provider" && cells.at({row, 1}).value == "L6") providerL6 = row;
    }
    ASSERT_NE(providerL6, 0u);
    EXPECT_EQ(cells.at({providerL6, 4}).value, std::to_string(payments.size()));
  }
}

}  // namespace

namespace {

// The adjustments sheet follows the payments: its rows are those of the
// review's table by reason, the provider rows last, and a redacted
// workbook keeps only the codes the redacted report keeps.
TEST(Workbook, TheAdjustmentsSheetListsTheReviewsAdjustmentsByReason) {
  Remittance example = builders::workedExample();
  Claim odd = builders::claim("ODD", 10, 0, std::nullopt);
  odd.adjustments.push_back(builders::adjustment("CO", "not-a-code", 1000));
  example.claims.push_back(odd);
  const Remittances review = {example};
  for (const bool masked : {false, true}) {
    SCOPED_TRACE(masked);
    TempDir dir;
    const fs::path file = dir.path() / "report.xlsx";
    ASSERT_EQ(ERAReport::workbook(review, masked, file), WorkbookResult::written);
    const auto zip = ERAFuzz::readWhole(file.string());
    ASSERT_TRUE(zip);
    const auto cells = ERAFuzz::readSheet(*zip, 3);
    ASSERT_TRUE(cells);
    const std::vector<std::string> header = {"Group", "Reason", "Claims", "Service lines", "Payments", "Amount USD"};
    for (std::size_t column = 0; column < header.size(); ++column) EXPECT_EQ(cells->at({0, column}).value, header[column]);
    const auto table = ERAReport::adjustmentsByReason(review, masked);
    ASSERT_TRUE(table);
    std::size_t row = 1;
    const auto value = [&](std::size_t column) {
      const auto found = cells->find({row, column});
      return found == cells->end() ? std::string() : found->second.value;
    };
    for (const ERAReport::ReasonTotal& reason : table->reasons) {
      EXPECT_EQ(value(0), reason.group);
      EXPECT_EQ(value(1), reason.reason);
      EXPECT_EQ(value(2), std::to_string(reason.claims));
      EXPECT_EQ(value(3), std::to_string(reason.lines));
      EXPECT_EQ(value(4), "");
      EXPECT_EQ(std::llround(std::stod(value(5)) * 100), reason.cents);
      ++row;
    }
    for (const ERAReport::ProviderReasonTotal& reason : table->providers) {
      EXPECT_EQ(value(0), "Provider");
      EXPECT_EQ(value(1), reason.reason);
      EXPECT_EQ(value(2) + value(3), "");
      EXPECT_EQ(value(4), std::to_string(reason.payments));
      EXPECT_EQ(std::llround(std::stod(value(5)) * 100), reason.cents);
      ++row;
    }
    EXPECT_EQ(cells->count({row, 0}), 0u);
    const bool keptOdd = std::any_of(table->reasons.begin(), table->reasons.end(),
                                     [](const ERAReport::ReasonTotal& r) { return r.reason == "not-a-code"; });
    EXPECT_EQ(keptOdd, !masked);
  }
}

}  // namespace
