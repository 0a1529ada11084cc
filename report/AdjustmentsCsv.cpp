/*
 * Renders both lists of the table into one growing string, each line written through a raw pointer
 * into worst-case room and then trimmed to its real length.
 */
#include "report/AdjustmentsCsv.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "report/Fields.h"

namespace ERAReport {
namespace {

constexpr std::string_view header = "\xEF\xBB\xBFGroup,Reason,Claims,Service lines,Payments,Amount USD\r\n";

/// Appends one line of text fields and an amount last.
void appendLine(std::string& out, const std::vector<std::string_view>& texts, std::int64_t cents) {
  std::size_t room = detail::amountFieldSize + 2;
  // Allows for every character doubling, plus four bytes that include the comma: "Provider"
  // reserves 2 * 8 + 4 = 20.
  for (const std::string_view text : texts) room += 2 * text.size() + 4;
  const std::size_t start = out.size();
  out.resize(start + room);
  // Taken only after the resize, which may move the buffer.
  char* p = out.data() + start;
  for (const std::string_view text : texts) {
    p = detail::writeField(p, text, false);
    *p++ = ',';
  }
  p = detail::writeAmountField(p, cents);
  *p++ = '\r';
  *p++ = '\n';
  out.resize(static_cast<std::size_t>(p - out.data()));
}

}  // namespace

std::string adjustmentsCsv(const AdjustmentsByReason& table) {
  std::string out(header);
  for (const ReasonTotal& row : table.reasons) {
    // The to_string temporaries outlive the call, so the views into them stay valid while the line
    // is written.
    appendLine(out, {row.group, row.reason, std::to_string(row.claims), std::to_string(row.lines), ""}, row.cents);
  }
  for (const ProviderReasonTotal& row : table.providers) {
    appendLine(out, {"Provider", row.reason, "", "", std::to_string(row.payments)}, row.cents);
  }
  return out;
}

}  // namespace ERAReport
