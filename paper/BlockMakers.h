#pragma once

// The blocks of a printed payment, each made in its own file: the payment's
// header, a claim with its service lines, and the payment's totals. What a
// redacted page leaves out is decided by the report's rows (RowContents),
// so the paper hides exactly what the redacted report hides.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "paper/Blocks.h"
#include "parser/model/Remittance.h"
#include "report/Reconciliation.h"
#include "report/RowContents.h"

namespace Paper::detail {

using ERAReport::detail::RowContents;

/// Names the payment at `position` as the window's panel titles it:
/// "Payment N · TRACE", or "Payment N" when hidden or without trace.
std::string paymentTitle(const Remittance& remittance, std::size_t position, bool masked);

/// The three texts of the line on top of every page of a payment.
struct PageHead {
  std::string payer;  // or the payment's title when hidden
  std::string trace;
};
PageHead pageHead(const Remittance& remittance, std::size_t position, bool masked);

/// The payment's header, once: payer, payee, amount, method, date, trace.
/// `contents` has entered the payment.
Block paymentHeader(const Remittance& remittance, std::size_t position, bool masked, RowContents& contents);

/// Claim `index` of its payment: its heading, amounts, adjustments and
/// remarks, its service lines as a table, then its findings.
Block claimBlock(const Claim& claim, std::size_t index, bool masked, RowContents& contents);

/// The head of the table of a claim's service lines.
Row serviceTableHead();

/// Appends at most `most` rows of one service line to `rows`, from its row
/// `from`: the line, its further adjustments and remarks, then what its
/// adjustments leave unexplained. Returns the row to go on from, 0 once done.
std::size_t appendServiceRows(std::vector<Row>& rows, const Service& service, RowContents& contents,
                              std::size_t from = 0, std::size_t most = 64);

/// The payment's totals, provider adjustments and reconciliation, with its findings.
Block paymentTotals(const Remittance& remittance, std::size_t position, const ERAReport::PaymentFindings& findings,
                    RowContents& contents);

/// The row of billed, paid and patient amounts, at the columns claims and totals share.
Row amountsRow(std::int64_t billed, std::int64_t paid, std::optional<std::int64_t> patient);

}  // namespace Paper::detail
