#pragma once

// The report as a spreadsheet workbook: the CSV's rows, with every text a
// string cell and every amount a number cell (up to largestNumberCell), so that a spreadsheet keeps
// identifiers exactly as written (leading zeros, long digit runs, a leading
// "=") instead of reading them as numbers or formulas.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

#include "parser/model/Remittance.h"
#include "report/ERAReport.h"

namespace ERAReport {

/// The most rows a sheet holds, the header row included.
inline constexpr std::size_t sheetRowLimit = 1'048'576;

/// The longest text a cell holds, in UTF-16 code units.
inline constexpr std::size_t cellTextLimit = 32'767;

/// The largest amount, in cents, written as a number cell; a larger one in
/// magnitude is a text cell of its money text. A spreadsheet shows at most
/// 15 significant digits, and up to these the double nearest to cents / 100
/// lies within 2^-10 of it, so the cell shows every cent.
inline constexpr std::int64_t largestNumberCell = 999'999'999'999'999;

/// How far a workbook is, in parts of its work: one part per row of the
/// report as it reaches the file, then the parts of the sheets of payments
/// and adjustments and of the file's end.
struct WorkbookProgress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;

  friend bool operator==(const WorkbookProgress&, const WorkbookProgress&) = default;
};

struct WorkbookOptions {
  /// Rows on one sheet, the header row included (at least 2); the report goes
  /// on on further sheets, each with its own header.
  std::size_t sheetRows = sheetRowLimit;
  /// Told how far the workbook is every few thousand rows and once more,
  /// with all parts done, when the file is complete; returning false stops
  /// the workbook at once. Called on the calling thread only, though the
  /// rows are formatted on others.
  std::function<bool(const WorkbookProgress&)> progress;
  /// Where the system's reason goes when the file could not be written, if
  /// the system gave one (a full disk, a size limit).
  std::error_code* reason = nullptr;
};

enum class WorkbookResult {
  written,
  textTooLong,  // a text is longer than a cell holds (cellTextLimit)
  failed,       // the file could not be written
  stopped,      // the progress hook asked to stop
};

/// Writes the rows of `remittances` (redacted when `masked`), in report order,
/// as a workbook to `file`, creating or truncating it. Sheets are named
/// "Report", "Report 2", and so on; then "Payments" (and "Payments 2"...)
/// has one row per payment with its reconciliation and findings; then
/// "Adjustments" the review's adjustments by group and reason code, and its
/// provider adjustments by reason (with `masked`, codes the redacted report
/// would not keep taken as empty). A file that is there is truncated, never
/// made again, so that a cleanup that removes it meanwhile keeps it removed;
/// one that is not is created, and removed again unless the workbook is
/// written. On failure a file that was there may hold part of a workbook:
/// write it through a temporary file and remove that then. Every descriptor
/// it opens is closed on return.
WorkbookResult workbook(const Remittances& remittances, bool masked, const std::filesystem::path& file,
                        const WorkbookOptions& options = {});

}  // namespace ERAReport
