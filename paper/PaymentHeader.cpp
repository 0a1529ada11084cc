// The payment's header: who paid whom, how much, how and when, and the
// trace that names the payment.

#include "paper/BlockMakers.h"

#include "report/Rows.h"  // codeOrEmpty

namespace Paper::detail {

namespace {

// The identifier of the last party of `role`, as the payer and payee names are those of the last N1.
std::string_view partyIdentifier(const Remittance& remittance, std::string_view role) {
  std::string_view identifier;
  for (const Party& party : remittance.parties()) {
    if (std::string_view(party.role()) == role) identifier = party.identifier();
  }
  return identifier;
}

// A label and its value on the left half of a line, another pair on the
// right; a pair without value is left out, a line without any too.
void addPairs(std::vector<Row>& rows, std::string_view label, std::string_view value, std::string_view label2 = {},
              std::string_view value2 = {}) {
  Row row;
  if (!value.empty()) {
    row.cells.push_back(left(0, 11, std::string(label)));
    row.cells.push_back(left(11, 47, std::string(value)));
  }
  if (!value2.empty()) {
    row.cells.push_back(left(60, 12, std::string(label2)));
    row.cells.push_back(left(72, 36, std::string(value2)));
  }
  if (!row.cells.empty()) rows.push_back(std::move(row));
}

}  // namespace

std::string paymentTitle(const Remittance& remittance, std::size_t position, bool masked) {
  return ERAReport::paymentTitle(remittance.trace, position, masked);
}

PageHead pageHead(const Remittance& remittance, std::size_t position, bool masked) {
  if (masked) return {paymentTitle(remittance, position, true), {}};
  return {std::string(remittance.payer), std::string(remittance.trace)};
}

Block paymentHeader(const Remittance& remittance, std::size_t position, bool masked, RowContents& contents) {
  std::vector<Row> rows;
  Row title;
  title.bold = true;
  title.cells.push_back(left(0, gridColumns, paymentTitle(remittance, position, masked)));
  rows.push_back(std::move(title));

  // The payer and the date as the payment's row of the report keeps them.
  const ERAReport::detail::RowView row = contents.payment(remittance, {});
  const std::string payer(row.detail);
  const std::string date(row.date);
  if (!masked) {
    addPairs(rows, "Payer", payer, "Payer ID", partyIdentifier(remittance, "PR"));
    addPairs(rows, "Payee", remittance.payee(), "Payee ID", remittance.payeeID());
  }
  const std::string_view method =
      masked ? ERAReport::codeOrEmpty(remittance.paymentMethod()) : std::string_view(remittance.paymentMethod());
  addPairs(rows, "Amount", dollars(remittance.payment), "Method", method);
  if (!masked) {
    addPairs(rows, "Date", date);
    addPairs(rows, "Trace", remittance.trace, "Originator", remittance.traceOriginator());
  }
  Block block;
  block.rows = std::make_unique<RowList>(std::move(rows));
  block.gapBefore = false;
  return block;
}

}  // namespace Paper::detail
