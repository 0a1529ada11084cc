#pragma once

// The threads that turn the report's rows into the cells of its sheets:
// each part of a plan (CsvPlan.h) formatted and deflated on a worker, and
// handed back in report order, at most a few parts per worker at once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "parser/model/Remittance.h"
#include "report/WorkbookCells.h"
#include "report/WorkbookZip.h"

namespace ERAReport::detail {

/// The rows of one part that fall on one sheet, as a deflate stream's piece
/// (see PieceDeflater).
struct SheetPiece {
  std::size_t sheet = 0;  // the report's sheet, from 0
  std::size_t rows = 0;
  std::string deflated;
  std::uint64_t size = 0;  // bytes of XML
  std::uint32_t crc = 0;   // of the XML
  ColumnWidths widths{};
};

struct PartPieces {
  std::size_t rows = 0;
  std::vector<SheetPiece> pieces;
  bool textTooLong = false;
  bool failed = false;  // deflate failed, for want of memory
};

/// Rows of the report for each worker: one per so many rows keeps what the
/// workers hold, a deflater and its buffers each, small beside the model of
/// those rows, which is what the whole report's memory is counted against.
inline constexpr std::size_t defaultRowsPerWorker = std::size_t{1} << 17;

/// Formats the report's rows, `rowsPerSheet` data rows to a sheet, and hands
/// each part's pieces to `take` in report order, on this thread, until every
/// part is handed on or `take` returns false. Works here, with `here`, when
/// the report has one part or one worker; a worker for every `rowsPerWorker`
/// rows otherwise, up to one per core. Rethrows what a worker or `take` threw.
void formatSheetParts(const Remittances& remittances, bool masked, std::size_t rowsPerSheet, PieceDeflater& here,
                      const std::function<bool(PartPieces& part)>& take,
                      std::size_t rowsPerWorker = defaultRowsPerWorker);

}  // namespace ERAReport::detail
