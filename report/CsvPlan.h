#pragma once

// The plan of a large report: where its parts start, counted from the
// records alone before any row is formatted, and the sums of its large
// payments. A report of few remittances is planned on this thread; one of
// many remittances, a large payment or a long claim on every core.

#include <cstddef>
#include <vector>

#include "parser/model/Remittance.h"
#include "report/Csv.h"  // RowParts
#include "report/RowWalker.h"

namespace ERAReport::detail {

/// A stretch of the report that a worker formats on its own: `rows` rows
/// from `from`, which may start and end inside a claim or a service line.
struct Part {
  Position from;
  std::size_t rows = 0;
};

/// The parts of a report and the totals of its large payments.
struct Plan {
  std::vector<Part> parts;
  LargeTotals totals;
};

/// The report cut as `cut` says, into parts of its rows per part, the last
/// one shorter; no parts when the rows are formatted on the calling thread.
/// `cores` is the most threads the plan may count on.
Plan planOf(const Remittances& remittances, RowParts cut, unsigned cores);

}  // namespace ERAReport::detail
