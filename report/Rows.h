#pragma once

// The report's rows as values: its 17 columns, one Row per line, and the
// names and codes the rows are labelled with. The workbook reads its rows
// here; the CSV writes the same rows without building them (Csv.h). What
// each row holds is RowContents.h's, and their order RowWalker.h's.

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
/// Inline: the redacted report asks it of every code.
inline std::string_view codeOrEmpty(std::string_view text) {
  if (text.empty() || text.size() > 5) return {};
  for (const char c : text) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return {};
  }
  return text;
}

/// Walks the remittances in report order and hands each row to `sink` as it
/// is built; `masked` makes the redacted rows.
void rows(const Remittances& remittances, bool masked,
          const std::function<void(const Row&)>& sink);

/// All rows at once, for callers that want a list.
std::vector<Row> rows(const Remittances& remittances, bool masked);

/// The number of rows in the report of `remittances`, the header not counted.
std::size_t rowCount(const Remittances& remittances);

}  // namespace ERAReport
