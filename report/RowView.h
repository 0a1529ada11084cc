#pragma once

// One row of the report as the walk hands it on: the fields of a Row (see
// Rows.h), its texts viewed where they live rather than copied, so that the
// CSV writes a row without building a string per field.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ERAReport::detail {

/// One row whose texts live in the model or in the walk's buffers; valid
/// only during the sink call.
struct RowView {
  // The texts, in column order, then the amounts in cents, absent when the
  // row has none, then the reason.
  std::string_view kind, transaction, claim, detail, status;
  std::string_view patient, member, subscriber, policy, date;
  std::optional<std::int64_t> billed, paid, patientShare, adjustment, variance;
  std::string_view reason;
  // The first `leadFields` text fields as a CSV line writes them, commas
  // included, when the rows of a run share them: written once, copied into
  // each line (see SharedLead in CsvLine.h).
  std::string_view lead;
  std::size_t leadFields = 0;
};

/// The text fields, kind to date, in column order.
inline constexpr std::size_t textFields = 10;

}  // namespace ERAReport::detail
