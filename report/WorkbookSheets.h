#pragma once

// What the workbook holds: its sheets, their columns and what each row of
// them shows, and the small parts around them (the workbook's list of
// sheets, its styles, the package's content types and relationships).

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "parser/model/Remittance.h"
#include "report/Adjustments.h"
#include "report/Reconciliation.h"
#include "report/RowView.h"
#include "report/WorkbookCells.h"

namespace ERAReport::detail {

/// The columns of the sheet of payments, one row a payment.
inline constexpr std::array<const char*, 12> paymentColumnNames = {
    "Payment",      "Trace",      "Payer",  "Payment date", "BPR USD",             "Claim payments USD",
    "Provider adjustments USD", "Variance USD", "Status", "Claims", "Claims not balanced", "Same payment as",
};

inline constexpr std::array<const char*, 6> adjustmentColumnNames = {
    "Group", "Reason", "Claims", "Service lines", "Payments", "Amount USD",
};

/// A run of sheets with the same columns: "Report", "Report 2" and so on.
struct Section {
  std::string_view name;
  const char* const* columns;
  std::size_t columnCount;
};

inline constexpr Section reportSection{"Report", columnNames.data(), columnNames.size()};
inline constexpr Section paymentSection{"Payments", paymentColumnNames.data(), paymentColumnNames.size()};
inline constexpr Section adjustmentSection{"Adjustments", adjustmentColumnNames.data(), adjustmentColumnNames.size()};

/// One sheet of the finished workbook: its name and its rows, the header's included.
struct SheetSummary {
  std::string name;
  std::size_t columnCount = 0;
  std::size_t rows = 0;
};

/// The name of sheet `index` (from 0) of a section.
std::string sheetName(const Section& section, std::size_t index);

/// A sheet's XML up to and including its header row: the frozen header, the
/// column widths for the widest values `widths`. Its length does not depend
/// on the widths, so it can be written before they are known and again after.
std::string sheetHead(const Section& section, const ColumnWidths& widths, bool firstSheet);

/// A sheet's XML after its last row: the filter over its `rows` rows.
std::string sheetTail(const Section& section, std::size_t rows);

/// One report row's cells; false when a text is longer than a cell holds.
bool addReportRow(CellWriter& cells, const RowView& row);

/// The row of the payment at `position` of the review.
bool addPaymentRow(CellWriter& cells, const Remittance& remittance, std::size_t position, bool masked,
                   const PaymentFindings& findings);

/// The row of one group and reason code, and of one reason of provider adjustments.
bool addReasonRow(CellWriter& cells, const ReasonTotal& reason);
bool addProviderRow(CellWriter& cells, const ProviderReasonTotal& reason);

/// The small parts of the package, for the sheets `sheets` in order.
std::string contentTypes(std::size_t sheets);
std::string packageRelationships();
std::string workbookPart(const std::vector<SheetSummary>& sheets);
std::string workbookRelationships(std::size_t sheets);
std::string stylesPart();

}  // namespace ERAReport::detail
