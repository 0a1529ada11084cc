// The rows as values, their count and the payment's label: the walk of
// RowWalker.h with each row copied out of the model.

#include "report/Rows.h"

#include "report/RowContents.h"
#include "report/RowView.h"
#include "report/RowWalker.h"

namespace ERAReport {
namespace {

using namespace detail;

// Turns the views that RowWalker hands to a callback into Rows that own their strings, so a Row
// stays valid after its view is gone. Both forms of rows share that walk and differ only in where
// each Row goes, while rowCount adds up record counts without building a Row.
Row rowOf(const RowView& view) {
  // The values are matched by position, so their order must be that of Row's members; two swapped
  // strings would still compile.
  return Row{std::string(view.kind),    std::string(view.transaction), std::string(view.claim),
             std::string(view.detail),  std::string(view.status),      std::string(view.patient),
             std::string(view.member),  std::string(view.subscriber),  std::string(view.policy),
             std::string(view.date),    view.billed,                   view.paid,
             view.patientShare,         view.adjustment,               view.variance,
             std::string(view.reason)};
}

}  // namespace

std::string paymentLabel(const Remittance& remittance, std::size_t position, bool masked) {
  // The trace is used as written, untrimmed.
  if (!masked && !remittance.trace.empty()) return remittance.trace.str();
  std::string label = "Payment ";
  // Counted from 1 for the reader: position 0 gives "Payment 1".
  appendNumber(label, position + 1);
  return label;
}

std::size_t rowCount(const Remittances& remittances) {
  std::size_t count = 0;
  for (const Remittance& r : remittances) {
    // The 1 is the payment's own row: with two provider adjustments and no claims it adds 3.
    count += 1 + r.providerAdjustments.size();
    for (const Claim& c : r.claims) count += rowsOf(c);
  }
  return count;
}

void rows(const Remittances& remittances, bool masked,
          const std::function<void(const Row&)>& sink) {
  // The Row is a temporary that ends when sink returns, so a sink must copy what it keeps.
  auto toRow = [&sink](const RowView& view) { sink(rowOf(view)); };
  RowWalker(masked).walk(remittances, toRow);
}

std::vector<Row> rows(const Remittances& remittances, bool masked) {
  std::vector<Row> result;
  auto collect = [&result](const RowView& view) { result.push_back(rowOf(view)); };
  RowWalker(masked).walk(remittances, collect);
  return result;
}

}  // namespace ERAReport
