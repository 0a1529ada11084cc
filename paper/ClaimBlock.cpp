// A claim on paper: who it is for, what was billed and paid, its own
// adjustments and remarks, its service lines, then what the review found.

#include "paper/BlockMakers.h"

#include <algorithm>

#include "report/ERAReport.h"
#include "report/Reconciliation.h"

namespace Paper::detail {

namespace {

// Remark codes on one line of the claim; more go on the lines under it.
constexpr std::size_t remarksPerRow = 12;

Row textRow(std::string text) {
  Row row;
  row.cells.push_back(left(0, gridColumns, std::move(text)));
  return row;
}

// The claim's rows, made part by part as the page breaker takes them.
class ClaimRows final : public RefilledRows {
public:
  ClaimRows(const Claim& claim, bool masked, RowContents& contents) : claim_(claim), masked_(masked), contents_(contents) {}

  std::size_t leastRows() const override {
    const std::size_t remarks = (claim_.remarks().size() + remarksPerRow - 1) / remarksPerRow;
    const std::size_t services = claim_.services.empty() ? 0 : 1 + claim_.services.size();
    return 2 + claim_.adjustments.size() + remarks + services;
  }

private:
  enum class Part { head, adjustments, remarks, services, findings, done };

  bool refill() override {
    switch (part_) {
      case Part::head: head(); part_ = Part::adjustments; return true;
      case Part::adjustments: {
        const std::size_t end = std::min(claim_.adjustments.size(), next_ + 64);
        for (; next_ < end; ++next_) adjustment(claim_.adjustments[next_]);
        if (next_ == claim_.adjustments.size()) {
          part_ = Part::remarks;
          next_ = 0;
        }
        return true;
      }
      case Part::remarks: {
        if (next_ < claim_.remarks().size()) {
          remarks();
        } else {
          part_ = Part::services;
          next_ = 0;
          if (!claim_.services.empty()) pending_.push_back(serviceTableHead());
        }
        return true;
      }
      case Part::services:
        if (next_ < claim_.services.size()) {
          // A line of a million adjustments is made a few rows at a time too.
          serviceRow_ = appendServiceRows(pending_, claim_.services[next_], contents_, serviceRow_);
          if (serviceRow_ == 0) ++next_;
        } else {
          part_ = Part::findings;
        }
        return true;
      case Part::findings:
        if (const std::int64_t unexplained = ERAReport::unexplainedAmount(claim_); unexplained != 0)
          pending_.push_back(textRow("Not explained by adjustments " + dollars(unexplained)));
        if (ERAReport::isDenied(claim_)) pending_.push_back(textRow("Denied"));
        if (ERAReport::isReversal(claim_)) pending_.push_back(textRow("Reversal"));
        part_ = Part::done;
        return true;
      case Part::done: return false;
    }
    return false;
  }

  void head() {
    const ERAReport::detail::RowView row = contents_.claim(claim_);
    Row heading;
    heading.bold = true;
    heading.ruleAbove = true;
    heading.cells.push_back(left(0, 40, std::string(row.claim)));
    if (!row.detail.empty()) heading.cells.push_back(left(42, 46, "Payer claim " + std::string(row.detail)));
    if (!row.status.empty()) heading.cells.push_back(right(88, 20, "Status " + std::string(row.status)));
    pending_.push_back(std::move(heading));
    if (!masked_) {
      Row identity;
      identity.cells.push_back(left(0, 8, "Patient"));
      identity.cells.push_back(left(8, 44, std::string(row.patient)));
      identity.cells.push_back(left(54, 10, "Member ID"));
      identity.cells.push_back(left(64, 44, std::string(row.member)));
      pending_.push_back(std::move(identity));
    }
    pending_.push_back(amountsRow(claim_.billed, claim_.paid, claim_.patientResponsibility()));
  }

  void adjustment(const Adjustment& adjustment) {
    const ERAReport::detail::RowView carc = contents_.adjustment(adjustment, {});
    Row line;
    if (next_ == 0) line.cells.push_back(left(0, 12, "Adjustments"));
    line.cells.push_back(left(12, 12, std::string(carc.reason)));
    line.cells.push_back(right(24, 16, dollars(adjustment.cents)));
    pending_.push_back(std::move(line));
  }

  void remarks() {
    const List<Text>& remarks = claim_.remarks();
    std::string codes;
    const std::size_t end = std::min(remarks.size(), next_ + remarksPerRow);
    for (; next_ < end; ++next_) {
      const std::string_view code = contents_.remark(remarks[next_], {}).reason;
      if (code.empty()) continue;
      if (!codes.empty()) codes += ' ';
      codes += code;
    }
    if (codes.empty()) return;  // every code of these hidden
    Row line;
    if (!remarksShown_) line.cells.push_back(left(0, 12, "Remarks"));
    line.cells.push_back(left(12, 96, std::move(codes)));
    pending_.push_back(std::move(line));
    remarksShown_ = true;
  }

  const Claim& claim_;
  bool masked_;
  RowContents& contents_;
  Part part_ = Part::head;
  std::size_t next_ = 0;  // in the part's list
  bool remarksShown_ = false;
  std::size_t serviceRow_ = 0;  // the next row of service next_
};

}  // namespace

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
  contents.enterClaim(claim, index);
  Block block;
  // The label as the report's rows carry it: the control number, or "Claim N".
  block.continued = std::string(contents.claim(claim).claim) + " (continued)";
  block.rows = std::make_unique<ClaimRows>(claim, masked, contents);
  return block;
}

}  // namespace Paper::detail
