#pragma once

// The review's adjustments by reason as a CSV document, encoded as the
// report is (byte order mark, header line, every field quoted and guarded,
// money text, CR LF), for the command line's --adjustments.

#include <string>

#include "report/Adjustments.h"

namespace ERAReport {

/// The header line "Group,Reason,Claims,Service lines,Payments,Amount USD",
/// then one line per row by reason (Payments empty), then one per reason of
/// provider adjustments (Group "Provider", Claims and Service lines empty).
std::string adjustmentsCsv(const AdjustmentsByReason& table);

}  // namespace ERAReport
