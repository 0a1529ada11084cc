// The workbook's run: the report's sheets from the parts formatted on the
// workers, then the sheets of payments and of adjustments, then the small
// parts, each written into the zip as it comes.

#include "report/Workbook.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "report/Adjustments.h"
#include "report/ERAReport.h"
#include "report/Reconciliation.h"
#include "report/WorkbookParts.h"
#include "report/Thresholds.h"
#include "report/WorkbookSheets.h"
#include "report/WorkbookZip.h"

namespace ERAReport {
namespace {

using namespace detail;

// The sheets of payments and adjustments, and the small parts, counted as
// an eighth of the rows: they are few rows, but the file's end waits on them.
constexpr std::uint64_t closingPartsPerEightRows = 1;

/// Tells the hook how far the workbook is: the report's rows as they reach
/// the file, then the rest. What it tells never goes back.
class Progress {
public:
  Progress(const std::function<bool(const WorkbookProgress&)>& hook, std::size_t rows)
      : hook_(hook), rows_(std::max<std::uint64_t>(rows, 1)), closing_(rows_ * closingPartsPerEightRows / 8 + 1) {}

  bool rows(std::uint64_t done) { return tell(std::min(done, rows_)); }
  bool closing(double fraction) {
    return tell(rows_ + static_cast<std::uint64_t>(static_cast<double>(closing_) * std::clamp(fraction, 0.0, 1.0)));
  }
  bool finished() { return tell(rows_ + closing_); }

private:
  bool tell(std::uint64_t done) {
    if (!hook_) return true;
    told_ = std::max(told_, done);
    return hook_(WorkbookProgress{told_, rows_ + closing_});
  }

  const std::function<bool(const WorkbookProgress&)>& hook_;
  std::uint64_t rows_;
  std::uint64_t closing_;
  std::uint64_t told_ = 0;
};

/// The zip and the sheet being written into it. The file is opened before
/// anything is formatted: a caller's cleanup that removes it later removes
/// what this writes, and a writer that opened it late could make it again.
class Book {
public:
  explicit Book(const std::filesystem::path& file) : file_(file) { open(); }

  bool ok() const { return result_ == WorkbookResult::written; }
  WorkbookResult result() const { return result_; }
  int reason() const { return tooLarge_ ? EFBIG : zip_ ? zip_->error() : 0; }
  void fail(WorkbookResult result) {
    if (ok()) result_ = result;
  }

  /// Starts sheet `index` of `section`; its head is written again with the
  /// columns' widths once they are known.
  void startSheet(const Section& section, std::size_t index) {
    if (!ok() || !open()) return;
    section_ = &section;
    first_ = sheets_.empty();
    sheets_.push_back(SheetSummary{sheetName(section, index), section.columnCount, 1});
    widths_ = {};
    const std::string head = sheetHead(section, widths_, first_);
    check(zip_->startDeflated("xl/worksheets/sheet" + std::to_string(sheets_.size()) + ".xml", headAt_) &&
          zip_->write(storedBlock(head)));
    headSize_ = head.size();
    crc_ = 0;
    size_ = 0;
  }

  /// Rows already deflated into a piece of the sheet's stream.
  void addPiece(const std::string& deflated, std::uint64_t size, std::uint32_t crc, std::size_t rows,
                const ColumnWidths& widths) {
    if (!ok()) return;
    if (headSize_ + size_ + size > ZipFile::largestPart) {
      tooLarge_ = true;
      return fail(WorkbookResult::failed);
    }
    check(zip_->write(deflated));
    crc_ = crcJoined(crc_, crc, size);
    size_ += size;
    sheets_.back().rows += rows;
    for (std::size_t c = 0; c < widths.size(); ++c) widths_[c] = std::max(widths_[c], widths[c]);
  }

  /// Ends the sheet with its filter, and writes its head with the widths.
  void endSheet() {
    if (!ok()) return;
    const std::string tail = sheetTail(*section_, sheets_.back().rows);
    addPiece(storedBlock(tail, true), tail.size(), crcOf(tail), 0, {});
    const std::string head = sheetHead(*section_, widths_, first_);
    const std::uint32_t crc = crcJoined(crcOf(head), crc_, size_);
    check(zip_->endDeflated(headSize_ + size_, crc) && zip_->patch(headAt_ + storedBlock({}).size(), head));
  }

  /// Formats rows on this thread into the sheet being written.
  template <class AddRow>
  void addRows(std::size_t count, AddRow addRow) {
    StreamPiece piece(deflater_);
    CellWriter cells(piece.xml());
    for (std::size_t k = 0; k < count && ok(); ++k) {
      cells.startRow(k + 2);
      if (!addRow(cells, k)) fail(WorkbookResult::textTooLong);
      cells.endRow();
      piece.spill();
    }
    std::string bytes;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    if (!piece.end(bytes, size, crc)) fail(WorkbookResult::failed);
    addPiece(bytes, size, crc, count, cells.widths());
  }

  PieceDeflater& deflater() { return deflater_; }

  /// The small parts, then the zip's directory.
  void finish() {
    if (!ok() || !open()) return;
    check(zip_->addStored("[Content_Types].xml", contentTypes(sheets_.size())) &&
          zip_->addStored("_rels/.rels", packageRelationships()) &&
          zip_->addStored("xl/workbook.xml", workbookPart(sheets_)) &&
          zip_->addStored("xl/_rels/workbook.xml.rels", workbookRelationships(sheets_.size())) &&
          zip_->addStored("xl/styles.xml", stylesPart()) && zip_->finish() && zip_->close());
  }

private:
  bool open() {
    if (zip_) return true;
    zip_.emplace(file_);
    if (!zip_->ok()) fail(WorkbookResult::failed);
    return ok();
  }

  void check(bool written) {
    if (!written) fail(WorkbookResult::failed);
  }

  std::filesystem::path file_;
  std::optional<ZipFile> zip_;
  PieceDeflater deflater_;
  std::vector<SheetSummary> sheets_;
  const Section* section_ = nullptr;
  bool first_ = false;
  ColumnWidths widths_{};
  std::uint64_t headAt_ = 0;     // where the sheet's stream starts in the file
  std::size_t headSize_ = 0;
  std::uint32_t crc_ = 0;        // of the sheet's XML after its head
  std::uint64_t size_ = 0;
  bool tooLarge_ = false;  // a sheet would pass the largest part
  WorkbookResult result_ = WorkbookResult::written;
};

}  // namespace

WorkbookResult workbook(const Remittances& remittances, bool masked, const std::filesystem::path& file,
                        const WorkbookOptions& options) {
  if (options.sheetRows < 2 || options.sheetRows > sheetRowLimit) return WorkbookResult::failed;
  const std::size_t rowsPerSheet = options.sheetRows - 1;
  Progress progress(options.progress, options.progress ? rowCount(remittances) : 0);
  Book book(file);
  const auto outcome = [&] {
    const WorkbookResult result = book.result();
    if (result == WorkbookResult::failed && options.reason != nullptr && book.reason() != 0) {
      *options.reason = std::error_code(book.reason(), std::generic_category());
    }
    return result;
  };
  if (!book.ok()) return outcome();
  if (!progress.rows(0)) return WorkbookResult::stopped;

  struct Summed {
    ReviewFindings findings;
    std::optional<AdjustmentsByReason> adjustments;
  };
  const auto sum = [&remittances, masked] {
    return Summed{checkReview(remittances), adjustmentsByReason(remittances, masked)};
  };
  std::future<Summed> aside;
  if (remittances.size() >= thresholds::workbookPaymentsSummedAside) aside = std::async(std::launch::async, sum);

  // The report's sheets, as their parts come.
  std::size_t sheet = 0;
  bool started = false;
  std::uint64_t done = 0;
  formatSheetParts(remittances, masked, rowsPerSheet, book.deflater(), [&](PartPieces& part) {
    if (part.textTooLong) book.fail(WorkbookResult::textTooLong);
    if (part.failed) book.fail(WorkbookResult::failed);
    if (!started) book.startSheet(reportSection, 0);
    started = true;
    for (const SheetPiece& piece : part.pieces) {
      if (piece.sheet != sheet) {
        book.endSheet();
        book.startSheet(reportSection, ++sheet);
      }
      book.addPiece(piece.deflated, piece.size, piece.crc, piece.rows, piece.widths);
    }
    done += part.rows;
    if (book.ok() && !progress.rows(done)) book.fail(WorkbookResult::stopped);
    return book.ok();
  });
  if (!started) book.startSheet(reportSection, 0);
  book.endSheet();
  if (!book.ok()) return outcome();

  const Summed summed = aside.valid() ? aside.get() : sum();
  const ReviewFindings& findings = summed.findings;

  // The payments, as many sheets as they need.
  for (std::size_t from = 0, index = 0; from < remittances.size() || index == 0; from += rowsPerSheet, ++index) {
    book.startSheet(paymentSection, index);
    const std::size_t count = std::min(rowsPerSheet, remittances.size() - from);
    book.addRows(count, [&](CellWriter& cells, std::size_t k) {
      return addPaymentRow(cells, remittances[from + k], from + k, masked, findings.payments[from + k]);
    });
    book.endSheet();
  }
  if (!book.ok() || !progress.closing(0.5)) {
    book.fail(WorkbookResult::stopped);
    return outcome();
  }

  // The adjustments by reason; the provider rows last.
  const std::optional<AdjustmentsByReason>& adjustments = summed.adjustments;
  std::vector<std::function<bool(CellWriter&)>> rows;
  if (!adjustments) {
    rows.emplace_back([](CellWriter& cells) { return cells.text(0, adjustmentsTooLargeText); });
  } else {
    for (const ReasonTotal& reason : adjustments->reasons) {
      rows.emplace_back([&reason](CellWriter& cells) { return addReasonRow(cells, reason); });
    }
    for (const ProviderReasonTotal& reason : adjustments->providers) {
      rows.emplace_back([&reason](CellWriter& cells) { return addProviderRow(cells, reason); });
    }
  }
  for (std::size_t from = 0, index = 0; from < rows.size() || index == 0; from += rowsPerSheet, ++index) {
    book.startSheet(adjustmentSection, index);
    const std::size_t count = std::min(rowsPerSheet, rows.size() - from);
    book.addRows(count, [&](CellWriter& cells, std::size_t k) { return rows[from + k](cells); });
    book.endSheet();
  }
  book.finish();
  if (!book.ok()) return outcome();
  // A stop asked at the very end still counts: the caller drops the file.
  if (!progress.finished()) return WorkbookResult::stopped;
  return WorkbookResult::written;
}

}  // namespace ERAReport
