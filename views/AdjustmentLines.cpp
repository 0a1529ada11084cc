// The section of the reconciliation column that says why money fell short,
// and the search behind its table's "Next Claim with This Reason".

#include "views/AdjustmentLines.h"

#include <algorithm>

#include "views/DetailLines.h"

using namespace detailLines;

namespace {

// One blank joins the two parts, so a group CO and a reason 45 give "CO 45"; the dots around the
// other values are the callers' to add.
std::string codes(std::string_view group, std::string_view reason) {
  std::string text;
  appendShown(text, group);
  text += ' ';
  appendShown(text, reason);
  return text;
}

// Both codes must match exactly, letter case and blanks included. An empty list gives false.
bool anyCarries(const List<Adjustment>& adjustments, std::string_view group, std::string_view reason) {
  return std::any_of(adjustments.begin(), adjustments.end(), [&](const Adjustment& adjustment) {
    return std::string_view(adjustment.group) == group && std::string_view(adjustment.code) == reason;
  });
}

}  // namespace

std::string reasonLine(const ERAReport::ReasonTotal& row) {
  std::string text = codes(row.group, row.reason);
  text += dot;
  text += dollars(row.cents);
  text += dot;
  text += std::to_string(row.claims) + " claim(s)";
  return text;
}

std::string providerReasonLine(const ERAReport::ProviderReasonTotal& row) {
  std::string text = codes(WindowText::providerGroup, row.reason);
  text += dot;
  text += dollars(row.cents);
  text += dot;
  text += std::to_string(row.payments) + " payment(s)";
  return text;
}

std::vector<DetailItem> adjustmentSectionItems(const std::optional<ERAReport::AdjustmentsByReason>& adjustments) {
  // The two empty cases differ: a table without rows gives no section, while no table at all goes
  // on to the heading and the sentence below. The first test also guards the access.
  if (adjustments && adjustments->empty()) return {};
  std::vector<DetailItem> items;
  items.push_back(styled(std::string(WindowText::adjustmentsHeading), TextStyle::subheadline, true));
  // Lines below the heading are added through here, so that joinsPrevious is set on them and not
  // on the heading.
  const auto add = [&items](std::string text) {
    DetailItem item = styled(std::move(text), TextStyle::callout);
    item.joinsPrevious = true;
    items.push_back(std::move(item));
  };
  if (!adjustments) {
    add(std::string(ERAReport::adjustmentsTooLargeText));
    return items;
  }
  // Each list is cut on its own and read from its front, so it must arrive with the largest first.
  // 12 reasons and 3 providers give 1 + 10 + 3 + 1 = 15 items.
  const std::size_t reasons = std::min(adjustments->reasons.size(), adjustmentSectionRows);
  for (std::size_t i = 0; i < reasons; ++i) add(reasonLine(adjustments->reasons[i]));
  const std::size_t providers = std::min(adjustments->providers.size(), adjustmentSectionRows);
  for (std::size_t i = 0; i < providers; ++i) add(providerReasonLine(adjustments->providers[i]));
  add(std::string(WindowText::showAllAdjustments));
  // Marks the item just added, so a row added between the two lines would take the link instead.
  items.back().link = true;
  return items;
}

bool carriesReason(const Claim& claim, std::string_view group, std::string_view reason) {
  if (anyCarries(claim.adjustments, group, reason)) return true;
  return std::any_of(claim.services.begin(), claim.services.end(),
                     [&](const Service& service) { return anyCarries(service.adjustments, group, reason); });
}

std::optional<std::int64_t> nextClaimWithReason(const ClaimRowIndex& rows, const Remittances& transactions,
                                                std::string_view group, std::string_view reason,
                                                std::optional<std::int64_t> selected) {
  const std::size_t count = rows.size();
  // Without rows there is none to start from, and the remainder below would divide by zero.
  if (count == 0) return std::nullopt;
  const bool valid = selected && *selected >= 0 && static_cast<std::size_t>(*selected) < count;
  // With 5 rows and row 2 selected, the order is 3, 4, 0, 1, 2. A selection out of range starts at
  // row 0.
  const ClaimPosition from = rows.at(valid ? (static_cast<std::size_t>(*selected) + 1) % count : 0);
  // Every row once, the selected one last, a payment at a time; a claim
  // outside the loaded payments (the rows may run ahead of them for a
  // moment) carries nothing.
  std::size_t p = from.remittance;
  std::size_t c = from.claim;
  // The loop ends by rows read, not by payments, because the starting payment may come up twice:
  // its tail first, its head last. Resetting c lets only the first visit begin in mid-payment.
  for (std::size_t seen = 0; seen < count; p = (p + 1) % rows.remittances(), c = 0) {
    const std::size_t first = rows.start(p);
    const std::size_t end = rows.start(p + 1);
    const List<Claim>* claims = p < transactions.size() ? &transactions[p].claims : nullptr;
    // The second test ends the return visit before rows already read: one payment of 3 claims with
    // row 0 selected reads 1, 2, then 0.
    for (; first + c < end && seen < count; ++c, ++seen) {
      if (claims != nullptr && c < claims->size() && carriesReason((*claims)[c], group, reason)) {
        return static_cast<std::int64_t>(first + c);
      }
    }
  }
  return std::nullopt;
}
