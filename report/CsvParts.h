#pragma once

// The threads that format a planned report's parts (CsvPlan.h) and hand
// their texts back in report order, at most a few parts per worker at once.

#include <functional>
#include <string_view>
#include <vector>

#include "parser/model/Remittance.h"
#include "report/CsvPlan.h"

namespace ERAReport::detail {

/// Formats `parts` on `workers` threads and hands each part's text to `emit`
/// in report order, on this thread, until every part is handed on or `emit`
/// returns false; `totals` are those of the plan. Formats them here, in
/// order, when no thread can start; rethrows what a worker threw.
void formatParts(const Remittances& remittances, const std::vector<Part>& parts, bool masked, unsigned workers,
                 const LargeTotals& totals, const std::function<bool(std::string_view text)>& emit);

}  // namespace ERAReport::detail
