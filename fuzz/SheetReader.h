#pragma once

// A small reader of a workbook's sheets, independent of the writer: finds an
// entry in the zip file, inflates it with zlib and reads the cells of the
// sheet's XML as a spreadsheet would, entities and _xHHHH_ escapes decoded.
// Enough for the cells the report writes (inline strings and numbers). A
// library of its own, so that the fuzz targets do not count its branches.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ERAFuzz {

struct Cell {
  bool number = false;  // a number cell: `value` is its number as written
  std::string value;    // the text, decoded
  friend bool operator==(const Cell&, const Cell&) = default;
};

/// Cells by (row, column), both counted from 0.
using Cells = std::map<std::pair<std::size_t, std::size_t>, Cell>;

/// Every cell of a sheet's XML, or nothing when it is not the XML expected.
std::optional<Cells> readCells(std::string_view xml);

/// The cells of sheet `number` (from 1) of the workbook in `zip`.
std::optional<Cells> readSheet(std::string_view zip, int number);

/// The whole file, or nothing when it cannot be read.
std::optional<std::string> readWhole(const std::string& path);

}  // namespace ERAFuzz
