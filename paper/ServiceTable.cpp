// A claim's service lines as a table: one row per line, its further
// adjustments and remarks on the rows under it.

#include "paper/BlockMakers.h"

#include <algorithm>

#include "report/Reconciliation.h"

namespace Paper::detail {

namespace {

// The table's columns, on the grid.
constexpr std::size_t dateAt = 0, dateWidth = 10;
constexpr std::size_t procedureAt = 11, procedureWidth = 16;
constexpr std::size_t unitsAt = 28, unitsWidth = 5;
// The width of all four money columns: billed, allowed, paid and the adjustment's amount.
constexpr std::size_t billedAt = 34, paidWidth = 12;
constexpr std::size_t allowedAt = 47;
constexpr std::size_t paidAt = 60;
constexpr std::size_t reasonAt = 74, reasonWidth = 8;
// Starts right where the reason ends (74 + 8 = 82); the gap between them comes from the amount
// being right-aligned.
constexpr std::size_t adjustedAt = 82;
constexpr std::size_t remarkAt = 96, remarkWidth = 12;

}  // namespace

// Uses the same column constants as appendServiceRows, so the headings stay above their values
// when a column moves.
Row serviceTableHead() {
  Row row;
  row.bold = true;
  row.headsTable = true;
  row.cells.push_back(left(dateAt, dateWidth, "Date"));
  row.cells.push_back(left(procedureAt, procedureWidth, "Procedure"));
  row.cells.push_back(right(unitsAt, unitsWidth, "Units"));
  row.cells.push_back(right(billedAt, paidWidth, "Billed"));
  row.cells.push_back(right(allowedAt, paidWidth, "Allowed"));
  row.cells.push_back(right(paidAt, paidWidth, "Paid"));
  row.cells.push_back(left(reasonAt, reasonWidth, "Adjust."));
  row.cells.push_back(right(adjustedAt, paidWidth, "Amount"));
  row.cells.push_back(left(remarkAt, remarkWidth, "Remarks"));
  return row;
}

// Appends at most `most` table rows starting at row `from`, and returns the row to go on from, or
// 0 when the line is complete. `most` must be at least 1, or the return value cannot tell progress
// from completion.
std::size_t appendServiceRows(std::vector<Row>& rows, const Service& service, RowContents& contents,
                              std::size_t from, std::size_t most) {
  // The line's adjustments and remarks side by side, one of each a row.
  const std::size_t count = std::max<std::size_t>({service.adjustments.size(), service.remarks().size(), 1});
  // With 5 adjustments and 2 remarks, count is 5: a call from 0 with most 3 adds rows 0 to 2 and
  // returns 3; a call from 3 adds the last two and returns 0.
  const std::size_t end = std::min(count, from + most);
  for (std::size_t i = from; i < end; ++i) {
    Row line;
    // The line's own values stand on its first row only; a call that resumes further down neither
    // repeats them nor enters the service again.
    if (i == 0) {
      contents.enterService(service);
      const ERAReport::detail::RowView row = contents.service(service);
      line.cells.push_back(left(dateAt, dateWidth, std::string(row.date)));
      line.cells.push_back(left(procedureAt, procedureWidth, std::string(row.detail)));
      line.cells.push_back(
          right(unitsAt, unitsWidth, service.units() ? service.units()->toString() : std::string()));
      line.cells.push_back(right(billedAt, paidWidth, dollars(service.billed)));
      line.cells.push_back(
          right(allowedAt, paidWidth, service.allowed() ? dollars(*service.allowed()) : std::string()));
      line.cells.push_back(right(paidAt, paidWidth, dollars(service.paid)));
    }
    // Past the end of the shorter list its cells are left out; the other list keeps its column
    // because each cell carries its own position.
    if (i < service.adjustments.size()) {
      const Adjustment& adjustment = service.adjustments[i];
      line.cells.push_back(left(reasonAt, reasonWidth, std::string(contents.adjustment(adjustment, {}).reason)));
      line.cells.push_back(right(adjustedAt, paidWidth, dollars(adjustment.cents)));
    }
    if (i < service.remarks().size()) {
      line.cells.push_back(
          left(remarkAt, remarkWidth, std::string(contents.remark(service.remarks()[i], {}).reason)));
    }
    rows.push_back(std::move(line));
  }
  // Leaving here keeps the note below for the call that finishes the line, so it appears once.
  // That note is not counted in `most`.
  if (end < count) return end;
  if (const std::int64_t unexplained = ERAReport::unexplainedAmount(service); unexplained != 0) {
    Row note;
    note.cells.push_back(
        left(procedureAt, gridColumns - procedureAt, "Not explained by adjustments " + dollars(unexplained)));
    rows.push_back(std::move(note));
  }
  return 0;
}

}  // namespace Paper::detail
