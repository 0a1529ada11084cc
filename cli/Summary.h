#pragma once

// The --summary document: one line per payment, with the texts of the
// window's reconciliation panel and its findings, then the panel's summary
// line.

#include <functional>
#include <string_view>

#include "parser/model/Remittance.h"
#include "report/Reconciliation.h"

namespace cli {

/// Hands the summary to `write` in pieces: a review of a million payments is
/// never held as one text. False when a write failed.
bool writeSummary(const Remittances& transactions, const ERAReport::ReviewFindings& findings, bool redacted,
                  const std::function<bool(std::string_view)>& write);

}  // namespace cli
