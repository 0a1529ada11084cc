// The reconciliation panel's lines: the head, each payment's block from its
// sums and findings, and the lines the findings add, counted ahead.

#include "views/ReconciliationItems.h"

#include <algorithm>
#include <iterator>
#include <numeric>
#include <string>

#include "report/ERAReport.h"
#include "views/AdjustmentLines.h"
#include "views/DetailLines.h"
#include "views/FindingTexts.h"
#include "views/WindowItems.h"

using namespace detailLines;

namespace {

// Sums `part` of every record of `list`.
template <class T, class Part>
std::int64_t sumOf(const List<T>& list, Part part) {
  // Each slice adds up its own range into a local sum and stores it once in its own element, so
  // the threads share no running total and need no lock. Integer addition gives the same total
  // whatever order the slices finish in.
  const std::size_t slices = slicesFor(list.size());
  std::vector<std::int64_t> sums(slices);
  inSlices(list.size(), slices, [&](std::size_t slice, std::size_t first, std::size_t last) {
    std::int64_t sum = 0;
    for (std::size_t i = first; i < last; ++i) sum += part(list[i]);
    sums[slice] = sum;
  });
  return std::accumulate(sums.begin(), sums.end(), std::int64_t{0});
}

// Takes the block by value because its texts are moved out into the items. The title and three
// joined lines come first, then at most three finding lines. The conditions must match those in
// reconciliationBlockLines, since FindingLines derives its offsets from that count and not from
// the items made here.
std::vector<DetailItem> blockItems(ERAReport::ReconciliationBlock block, const ERAReport::PaymentFindings& findings) {
  std::vector<DetailItem> items;
  items.reserve(reconciliationBlockLines(findings));
  items.push_back(styled(std::move(block.title), TextStyle::callout));
  // The status text has to stay last in this list, as the symbol and tint below go to
  // items.back().
  for (std::string* text : {&block.amounts, &block.providerAdjustments, &block.status}) {
    DetailItem item = styled(std::move(*text), TextStyle::callout);
    item.joinsPrevious = true;
    items.push_back(std::move(item));
  }
  DetailItem& status = items.back();
  status.symbol = block.balanced ? Symbol::checkmarkCircle : Symbol::exclamationmarkCircle;
  status.tint = block.balanced ? Tint::green : Tint::orange;
  // A position, never a trace: nothing here is hidden with the identifiers.
  if (findings.repeats) items.push_back(warning(ERAReport::samePaymentText(*findings.repeats), TextStyle::callout));
  if (!findings.unbalancedClaims.empty()) {
    items.push_back(
        warning(ERAReport::unbalancedClaimsLine(findings.unbalancedClaims.size(), block.balanced), TextStyle::callout, false));
  }
  // A denial is the payer's answer, not a fault of the file: a plain line.
  if (!findings.deniedClaims.empty()) {
    items.push_back(styled(ERAReport::deniedClaimsText(findings.deniedClaims.size()), TextStyle::callout));
  }
  // Indexes 0 to 3 are the fixed lines, already joined where needed. With a repeat and denied
  // claims there are 6 items, so this joins 4 and 5.
  for (std::size_t i = 4; i < items.size(); ++i) items[i].joinsPrevious = true;
  return items;
}

}  // namespace

std::vector<DetailItem> reconciliationHeadItems(const ERAReport::ReviewFindings& findings) {
  DetailItem summary = line(ERAReport::reviewSummary(findings));
  summary.joinsPrevious = true;
  return {styled(std::string(WindowText::reconciliationHeading), TextStyle::headline), std::move(summary)};
}

std::vector<DetailItem> reconciliationHeadItems(const ERAReport::ReviewFindings& findings,
                                                const std::optional<ERAReport::AdjustmentsByReason>& adjustments) {
  std::vector<DetailItem> items = reconciliationHeadItems(findings);
  std::vector<DetailItem> section = adjustmentSectionItems(adjustments);
  items.insert(items.end(), std::make_move_iterator(section.begin()), std::make_move_iterator(section.end()));
  return items;
}

std::size_t reconciliationBlockLines(const ERAReport::PaymentFindings& findings) {
  // A list of claims adds one line however long it is: a repeat and 3 denied claims give 4 + 1 + 0
  // + 1 = 6.
  return std::size_t{4} + (findings.repeats ? 1u : 0u) + (findings.unbalancedClaims.empty() ? 0u : 1u) +
         (findings.deniedClaims.empty() ? 0u : 1u);
}

// Builds running totals in two passes. If three payments add 1, 0 and 2 lines and `payments` is 4,
// before_ becomes 0, 1, 1, 3, 3.
FindingLines::FindingLines(const ERAReport::ReviewFindings& findings, std::size_t payments) {
  // Leaves before_ null, which before() answers with 0 for every payment.
  if (findings.repeated == 0 && findings.unbalancedClaims == 0 && findings.deniedClaims == 0) return;
  const std::size_t plain = reconciliationBlockLines(ERAReport::PaymentFindings{});
  // Keeps the passes inside both the findings held and the array allocated, whichever is shorter.
  const std::size_t counted = std::min(payments, findings.payments.size());
  const std::size_t slices = slicesFor(counted);
  // Written by the slices, each its own part, so never filled beforehand.
  before_ = std::make_unique_for_overwrite<std::size_t[]>(payments + 1);
  // Each slice sums its own payments from 0, then moves by what the slices before it hold.
  std::vector<std::size_t> lines(slices);
  inSlices(counted, slices, [&](std::size_t slice, std::size_t first, std::size_t last) {
    std::size_t sum = 0;
    for (std::size_t p = first; p < last; ++p) {
      // Stored before the payment's own lines are added, so the entry covers only the payments
      // ahead of it.
      before_[p] = sum;
      sum += reconciliationBlockLines(findings.payments[p]) - plain;
    }
    lines[slice] = sum;
  });
  std::vector<std::size_t> offsets(slices);
  // Slice totals 3, 0, 2 become offsets 0, 3, 3, and the grand total is the last offset plus the
  // last slice total, 5.
  std::exclusive_scan(lines.begin(), lines.end(), offsets.begin(), std::size_t{0});
  inSlices(counted, slices, [&](std::size_t slice, std::size_t first, std::size_t last) {
    // The entries of such a slice are already right, as those of the first slice always are.
    if (offsets[slice] == 0) return;
    for (std::size_t p = first; p < last; ++p) before_[p] += offsets[slice];
  });
  // Payments without findings add nothing, so they all get the total, as does the closing entry.
  // When every payment has findings, only that closing entry is written.
  std::fill(before_.get() + counted, before_.get() + payments + 1, offsets.back() + lines.back());
}

std::vector<DetailItem> reconciliationBlockItems(const Remittance& remittance, std::size_t position, bool masked,
                                                 const ERAReport::PaymentFindings& findings) {
  ERAReport::ReconciliationBlock block = ERAReport::reconciliationBlock(remittance, position, masked);
  block.title = paymentTitle(remittance, position, masked);
  return blockItems(std::move(block), findings);
}

// Keeps blocks by position alone, so clear() must run when the payments change, or a position
// would return the old payment's amounts. `summed` is read only when the position has no block
// yet.
std::vector<DetailItem> ReconciliationBlocks::items(const Remittances& transactions, std::size_t position,
                                                   bool masked, const ERAReport::PaymentFindings& findings,
                                                   const PaymentSums* summed) {
  const Remittance& remittance = transactions[position];
  auto found = blocks_.find(position);
  if (found == blocks_.end()) {
    // Drops all blocks at once when full. This comes before the insertion, so the map never
    // exceeds `kept` and `found` stays valid afterwards.
    if (blocks_.size() >= kept) blocks_.clear();
    // Summed once, on several threads for a payment of millions of records,
    // unless the worker did; the title is set below, since it follows the switch.
    PaymentSums sums;
    if (summed != nullptr) {
      sums = *summed;
    } else {
      sums.claimPaid = sumOf(remittance.claims, [](const Claim& claim) { return claim.paid; });
      sums.providerAdjustment =
          sumOf(remittance.providerAdjustments, [](const ProviderAdjustment& a) { return a.cents; });
    }
    found = blocks_
                .emplace(position, ERAReport::reconciliationBlock({}, remittance.payment, sums.claimPaid,
                                                                  sums.providerAdjustment))
                .first;
  }
  // A copy, because blockItems moves the texts out and would otherwise leave the kept block empty
  // for the next call. The kept title is blank and is filled in on the copy for the current
  // `masked`.
  ERAReport::ReconciliationBlock block = found->second;
  block.title = paymentTitle(remittance, position, masked);
  return blockItems(std::move(block), findings);
}

std::vector<DetailItem> reconciliationItems(const Remittances& transactions,
                                            const ERAReport::ReviewFindings& findings, bool masked) {
  std::vector<DetailItem> items = reconciliationHeadItems(findings);
  for (std::size_t i = 0; i < transactions.size(); ++i) {
    // Sums each payment afresh, without the blocks kept by ReconciliationBlocks. The access
    // through at() is checked, as `findings` must have an entry for each transaction.
    std::vector<DetailItem> block = reconciliationBlockItems(transactions[i], i, masked, findings.payments.at(i));
    items.insert(items.end(), std::make_move_iterator(block.begin()), std::make_move_iterator(block.end()));
  }
  return items;
}
