// A claim on paper: who it is for, what was billed and paid, its own
// adjustments and remarks, its service lines, then what the review found.

#include "paper/BlockMakers.h"

#include "report/ERAReport.h"
#include "report/Reconciliation.h"

namespace Paper::detail {

Row amountsRow(std::int64_t billed, std::int64_t paid, std::optional<std::int64_t> patient) {
  Row row;
  row.cells.push_back(left(0, 8, "Billed"));
  row.cells.push_back(right(8, 16, dollars(billed)));
  row.cells.push_back(left(28, 6, "Paid"));
  row.cells.push_back(right(34, 16, dollars(paid)));
  row.cells.push_back(left(54, 8, "Patient"));
  // An absent share is not 0: its cell stays empty.
  row.cells.push_back(right(62, 16, patient ? dollars(*patient) : std::string()));
  return row;
}

Block claimBlock(const Claim& claim, std::size_t index, bool masked, RowContents& contents) {
  Block block;
  contents.enterClaim(claim, index);
  const ERAReport::detail::RowView row = contents.claim(claim);
  const std::string label(row.claim);
  block.continued = label + " (continued)";

  Row heading;
  heading.bold = true;
  heading.ruleAbove = true;
  heading.cells.push_back(left(0, 40, label));
  if (!row.detail.empty()) heading.cells.push_back(left(42, 46, "Payer claim " + std::string(row.detail)));
  heading.cells.push_back(right(88, 20, row.status.empty() ? std::string() : "Status " + std::string(row.status)));
  block.rows.push_back(std::move(heading));

  if (!masked) {
    Row identity;
    identity.cells.push_back(left(0, 8, "Patient"));
    identity.cells.push_back(left(8, 44, std::string(row.patient)));
    identity.cells.push_back(left(54, 10, "Member ID"));
    identity.cells.push_back(left(64, 44, std::string(row.member)));
    block.rows.push_back(std::move(identity));
  }
  block.rows.push_back(amountsRow(claim.billed, claim.paid, claim.patientResponsibility()));

  bool first = true;
  for (const Adjustment& adjustment : claim.adjustments) {
    const ERAReport::detail::RowView carc = contents.adjustment(adjustment, {});
    Row line;
    if (first) line.cells.push_back(left(0, 12, "Adjustments"));
    line.cells.push_back(left(12, 12, std::string(carc.reason)));
    line.cells.push_back(right(24, 16, dollars(adjustment.cents)));
    block.rows.push_back(std::move(line));
    first = false;
  }
  if (!claim.remarks().empty()) {
    std::string codes;
    for (const Text& remark : claim.remarks()) {
      const std::string_view code = contents.remark(remark, {}).reason;
      if (code.empty()) continue;
      if (!codes.empty()) codes += ' ';
      codes += code;
    }
    Row line;
    line.cells.push_back(left(0, 12, "Remarks"));
    line.cells.push_back(left(12, 96, std::move(codes)));
    block.rows.push_back(std::move(line));
  }

  if (!claim.services.empty()) appendServiceTable(block, claim, contents);

  const auto finding = [&block](std::string text) {
    Row line;
    line.cells.push_back(left(0, gridColumns, std::move(text)));
    block.rows.push_back(std::move(line));
  };
  if (const std::int64_t unexplained = ERAReport::unexplainedAmount(claim); unexplained != 0)
    finding("Not explained by adjustments " + dollars(unexplained));
  if (ERAReport::isDenied(claim)) finding("Denied");
  if (ERAReport::isReversal(claim)) finding("Reversal");
  return block;
}

}  // namespace Paper::detail
