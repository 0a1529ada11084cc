#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/model/Remittance.h"

namespace ERAReport {

/// Renders cents as "-1234.56": optional minus, whole units, point, two
/// digits. No grouping, no currency sign, no locale.
std::string money(std::int64_t cents);

/// Names the payment at `position` (counted from 0): its trace, or
/// "Payment N" when the trace is empty or identifiers are hidden. The report
/// and the reconciliation panel use the same name.
std::string paymentLabel(const Remittance& remittance, std::size_t position, bool masked);

/// The names of the report's 17 columns, in order: the CSV's header line and
/// the workbook's header row.
inline constexpr std::array<const char*, 17> columnNames = {
    "Record",      "Transaction", "Claim",        "Detail",         "Status",       "Patient",
    "Member ID",   "Subscriber",  "Policy or Subscriber ID",         "Date",         "Billed USD",
    "Paid USD",    "Patient USD", "Adjustment USD", "Variance USD", "Reason",       "Description",
};

/// One line of the report. Absent amounts are empty cells; 0 is "0.00".
struct Row {
  std::string kind;  // "Payment", "Claim", "CARC", "RARC", "Service", "Provider adjustment"
  std::string transaction;
  std::string claim;
  std::string detail;
  std::string status;
  std::string patient;
  std::string member;
  std::string subscriber;
  std::string policy;
  std::string date;
  std::optional<std::int64_t> billed;
  std::optional<std::int64_t> paid;
  std::optional<std::int64_t> patientShare;
  std::optional<std::int64_t> adjustment;
  std::optional<std::int64_t> variance;
  std::string reason;

  friend bool operator==(const Row&, const Row&) = default;
};

/// The text itself when it is one to five of A-Z and 0-9, otherwise "".
std::string_view codeOrEmpty(std::string_view text);

/// Walks the remittances in report order and hands each row to `sink` as it
/// is built; `masked` makes the redacted rows.
void rows(const Remittances& remittances, bool masked,
          const std::function<void(const Row&)>& sink);

/// All rows at once, for callers that want a list.
std::vector<Row> rows(const Remittances& remittances, bool masked);

/// The number of rows in the report of `remittances`, the header not counted.
std::size_t rowCount(const Remittances& remittances);

/// Told how many rows have been handed on so far, every few thousand rows and
/// once more when all are; returning false stops the report there, as a
/// failed write does.
using RowProgress = std::function<bool(std::size_t rowsDone)>;

/// The whole document: BOM, header line, one line per row, every line ended by CR LF.
std::string csv(const Remittances& remittances, bool masked);

/// Builds the same bytes as csv() in pieces of about `pieceSize` bytes and
/// hands each to `write` in order, so a large report is never held whole.
/// Stops and returns false as soon as `write` or `progress` does.
bool csv(const Remittances& remittances, bool masked,
         const std::function<bool(std::string_view piece)>& write, std::size_t pieceSize = std::size_t{1} << 20,
         const RowProgress& progress = {});

/// How csvInParts has the rows formatted: cut into parts of some rows, or
/// all on the calling thread, which is not the same as one part of very
/// many rows (a count of rows never stands for "do not cut").
class RowParts {
public:
  /// Parts of `rows` rows (at least 1), the last one shorter.
  static constexpr RowParts of(std::size_t rows) noexcept { return RowParts(rows == 0 ? 1 : rows); }
  /// Every row formatted on the calling thread as it is walked: no cut, no other thread.
  static constexpr RowParts none() noexcept { return RowParts(0); }

  constexpr bool onCallingThread() const noexcept { return rows_ == 0; }
  /// The rows of a part; only when cut.
  constexpr std::size_t rows() const noexcept { return rows_; }

private:
  explicit constexpr RowParts(std::size_t rows) noexcept : rows_(rows) {}
  std::size_t rows_;
};

/// csv() with the rows cut as `parts` says; cut, two threads or more format
/// them whenever there are two parts: small parts hold less memory in
/// flight, and a test can put the first row of a part on any row.
bool csvInParts(const Remittances& remittances, bool masked,
                const std::function<bool(std::string_view piece)>& write, std::size_t pieceSize, RowParts parts,
                const RowProgress& progress = {});

}  // namespace ERAReport
