#include <gtest/gtest.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "report/Workbook.h"
#include "report/WorkbookParts.h"
#include "report/WorkbookZip.h"
#include "tests/report/Builders.h"

// The report's sheets formatted on the workers are those formatted on this
// thread, wherever a sheet or a part ends; each piece inflates on its own to
// the size and CRC-32 it claims; a stop or a throw from the caller ends the
// workers.

namespace {

using namespace ERAReport::detail;

constexpr std::size_t oneThread = std::numeric_limits<std::size_t>::max();

/// A deflate stream ended by an empty last block, inflated.
std::string inflated(std::string stream) {
  stream += storedBlock({}, true);
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  std::string out;
  int status = Z_OK;
  while (status == Z_OK) {
    char buffer[1 << 16];
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  }
  inflateEnd(&z);
  EXPECT_EQ(status, Z_STREAM_END);
  return out;
}

std::size_t rowsIn(std::string_view xml) {
  std::size_t rows = 0;
  for (std::size_t at = xml.find("<row "); at != std::string_view::npos; at = xml.find("<row ", at + 1)) ++rows;
  return rows;
}

/// Each report sheet's rows as XML.
std::vector<std::string> sheetsOf(const Remittances& review, std::size_t rowsPerSheet, std::size_t rowsPerWorker) {
  PieceDeflater here;
  std::vector<std::string> sheets;
  formatSheetParts(
      review, false, rowsPerSheet, here,
      [&](PartPieces& part) {
        EXPECT_FALSE(part.failed);
        EXPECT_FALSE(part.textTooLong);
        std::size_t rows = 0;
        for (const SheetPiece& piece : part.pieces) {
          const std::string xml = inflated(piece.deflated);
          EXPECT_EQ(xml.size(), piece.size);
          EXPECT_EQ(crcOf(xml), piece.crc);
          EXPECT_EQ(rowsIn(xml), piece.rows);
          rows += piece.rows;
          if (piece.sheet >= sheets.size()) sheets.resize(piece.sheet + 1);
          sheets[piece.sheet] += xml;
        }
        EXPECT_EQ(rows, part.rows);
        return true;
      },
      rowsPerWorker);
  return sheets;
}

Remittances largeReview() {
  Remittances review = {builders::workedExample()};
  for (int k = 0; k < 3; ++k) review.push_back(builders::payment("T" + std::to_string(k), 0, std::vector<std::int64_t>(6'000, 1)));
  review.push_back(builders::workedExample());
  return review;
}

TEST(WorkbookParts, WorkersWriteTheSheetsOneThreadWrites) {
  const Remittances review = largeReview();
  const std::size_t rows = ERAReport::rowCount(review);
  // Sheets that end inside a part, on a part's end, and one sheet for all.
  for (const std::size_t rowsPerSheet : {std::size_t{1000}, std::size_t{1024}, std::size_t{7001}, ERAReport::sheetRowLimit - 1}) {
    SCOPED_TRACE(rowsPerSheet);
    const std::vector<std::string> alone = sheetsOf(review, rowsPerSheet, oneThread);
    const std::vector<std::string> workers = sheetsOf(review, rowsPerSheet, 1);
    ASSERT_EQ(alone.size(), (rows + rowsPerSheet - 1) / rowsPerSheet);
    ASSERT_EQ(workers.size(), alone.size());
    for (std::size_t k = 0; k < alone.size(); ++k) {
      EXPECT_EQ(workers[k], alone[k]) << "sheet " << k;
      // Every sheet's rows start below its header.
      EXPECT_TRUE(alone[k].starts_with("<row r=\"2\">")) << "sheet " << k;
      EXPECT_EQ(rowsIn(alone[k]), k + 1 < alone.size() ? rowsPerSheet : rows - k * rowsPerSheet);
    }
  }
}

TEST(WorkbookParts, TheCallerStopsOrThrowsAndTheWorkersEnd) {
  const Remittances review = largeReview();
  PieceDeflater here;
  std::size_t taken = 0;
  formatSheetParts(
      review, false, ERAReport::sheetRowLimit - 1, here, [&](PartPieces&) { return ++taken < 3; }, 1);
  EXPECT_EQ(taken, 3u);

  taken = 0;
  EXPECT_THROW(formatSheetParts(
                   review, false, ERAReport::sheetRowLimit - 1, here,
                   [&](PartPieces&) -> bool {
                     if (++taken == 2) throw std::runtime_error("no room");
                     return true;
                   },
                   1),
               std::runtime_error);
  EXPECT_EQ(taken, 2u);
}

}  // namespace
