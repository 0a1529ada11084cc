#pragma once

// The CSV document: a byte order mark, the header line of the column names,
// then one line per row of the report (Rows.h), every field quoted and every
// line ended by CR LF. Written whole or in pieces; a large report is cut into
// parts of rows that other threads format (CsvPlan.h, CsvParts.h) while the
// caller writes them in order, and the bytes are the same either way.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "parser/model/Remittance.h"
#include "report/Thresholds.h"

namespace ERAReport {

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
         const std::function<bool(std::string_view piece)>& write,
         std::size_t pieceSize = thresholds::defaultPieceSize, const RowProgress& progress = {});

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
