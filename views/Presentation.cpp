#include "views/Presentation.h"

#include <iterator>

#include "report/ERAReport.h"
#include "views/ClaimRows.h"

namespace {

constexpr std::string_view dot = " \u00B7 ";

// Every text the details show passes here. Parts from a file are shortened
// before they are joined as well, which gives the same text without copying
// a part of millions of characters first.
DetailItem line(std::string text) {
  DetailItem item;
  item.text = text.size() <= displayLimit ? std::move(text) : displayText(text);
  return item;
}

DetailItem separator() {
  DetailItem item;
  item.kind = DetailItem::Kind::separator;
  return item;
}

DetailItem styled(std::string text, TextStyle style, bool semibold = false) {
  DetailItem item = line(std::move(text));
  item.style = style;
  item.semibold = semibold;
  return item;
}

std::string dollars(std::int64_t cents) { return "$" + ERAReport::money(cents); }

void appendAdjustments(std::vector<DetailItem>& items, const std::vector<Adjustment>& adjustments) {
  for (const Adjustment& adjustment : adjustments) {
    std::string text = displayText(adjustment.group);
    text += ' ';
    text += displayText(adjustment.code);
    text += dot;
    text += dollars(adjustment.cents);
    items.push_back(line(std::move(text)));
  }
}

void appendRemarks(std::vector<DetailItem>& items, const std::vector<std::string>& remarks) {
  for (const std::string& remark : remarks) items.push_back(line(displayText(remark)));
}

// Drops only empty texts: a value of blanks stays.
std::string joinNonEmpty(std::initializer_list<const std::string*> parts) {
  std::string joined;
  for (const std::string* part : parts) {
    if (part->empty()) continue;
    if (!joined.empty()) joined += dot;
    joined += displayText(*part);
  }
  return joined;
}

std::string serviceTitle(const Service& service) {
  std::string title = displayText(service.procedure);
  for (const std::string& modifier : service.modifiers) {
    title += dot;
    title += displayText(modifier);
    if (title.size() > 4 * displayLimit) break;  // already past what is shown
  }
  return title;
}

}  // namespace

std::string displayText(std::string_view text) {
  // At most displayLimit bytes are at most displayLimit characters.
  if (text.size() <= displayLimit) return std::string(text);
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Every byte but a continuation byte (10xxxxxx) starts a character.
    if ((static_cast<unsigned char>(text[i]) & 0xC0u) == 0x80u) continue;
    if (characters == displayLimit) return std::string(text.substr(0, i)) + "\u2026";
    ++characters;
  }
  return std::string(text);
}

std::vector<DetailItem> reconciliationBlockItems(const Remittance& remittance, std::size_t position, bool masked) {
  ERAReport::ReconciliationBlock block = ERAReport::reconciliationBlock(remittance, position, masked);
  std::vector<DetailItem> items;
  items.reserve(4);
  items.push_back(styled(std::move(block.title), TextStyle::callout));
  for (std::string* text : {&block.amounts, &block.providerAdjustments, &block.status}) {
    DetailItem item = styled(std::move(*text), TextStyle::callout);
    item.joinsPrevious = true;
    items.push_back(std::move(item));
  }
  DetailItem& status = items.back();
  status.symbol = block.balanced ? Symbol::checkmarkCircle : Symbol::exclamationmarkCircle;
  status.tint = block.balanced ? Tint::green : Tint::orange;
  return items;
}

std::vector<DetailItem> reconciliationItems(const std::vector<Remittance>& transactions, bool masked) {
  std::vector<DetailItem> items;
  items.reserve(1 + 4 * transactions.size());
  items.push_back(styled(std::string(WindowText::reconciliationHeading), TextStyle::headline));
  for (std::size_t i = 0; i < transactions.size(); ++i) {
    std::vector<DetailItem> block = reconciliationBlockItems(transactions[i], i, masked);
    items.insert(items.end(), std::make_move_iterator(block.begin()), std::make_move_iterator(block.end()));
  }
  return items;
}

std::vector<DetailItem> claimDetailItems(const Claim& claim, bool masked) {
  std::vector<DetailItem> items;
  items.push_back(separator());
  items.push_back(styled(std::string(WindowText::claimDetailsHeading), TextStyle::headline));
  if (!masked) items.push_back(line(joinNonEmpty({&claim.patient, &claim.memberID, &claim.policyID})));
  items.push_back(line("Billed " + dollars(claim.billed)));
  appendAdjustments(items, claim.adjustments);
  appendRemarks(items, claim.remarks);
  for (const Service& service : claim.services) {
    items.push_back(separator());
    items.push_back(styled(serviceTitle(service), TextStyle::subheadline, true));
    items.push_back(line("Billed " + dollars(service.billed) + std::string(dot) + "Paid " + dollars(service.paid)));
    if (!masked) {
      if (auto date = service.dates.find("472"); date != service.dates.end()) items.push_back(line(date->second));
    }
    appendAdjustments(items, service.adjustments);
    appendRemarks(items, service.remarks);
  }
  return items;
}

std::vector<DetailItem> selectedClaimItems(const std::vector<Remittance>& transactions,
                                           std::optional<std::int64_t> selected, bool masked) {
  const Claim* claim = claimForRow(transactions, selected);
  return claim ? claimDetailItems(*claim, masked) : std::vector<DetailItem>{};
}

std::string_view claimColumnTitle(ClaimColumn column) {
  switch (column) {
    case ClaimColumn::claim: return "Claim";
    case ClaimColumn::patient: return "Patient";
    case ClaimColumn::status: return "Status";
    case ClaimColumn::insurancePaid: return "Insurance paid";
    case ClaimColumn::patientShare: return "Patient share";
  }
  return {};
}

std::string_view claimColumnToolTip(ClaimColumn column) {
  switch (column) {
    case ClaimColumn::claim:
      return "The patient control number the provider gave the claim, or its position when identifiers are hidden.";
    case ClaimColumn::patient: return "The patient's name as the payer sent it; Hidden while identifiers are hidden.";
    case ClaimColumn::status:
      return "The payer's claim status code, as sent: for example 1 processed as primary, 4 denied, 22 reversal.";
    case ClaimColumn::insurancePaid: return "What the payer paid on the claim; a negative amount is a reversal.";
    case ClaimColumn::patientShare:
      return "What the patient owes on the claim; \u2014 when the payer sent no amount.";
  }
  return {};
}

std::string claimCell(const Claim& claim, std::int64_t id, ClaimColumn column, bool masked) {
  switch (column) {
    case ClaimColumn::claim: return masked ? "Claim " + std::to_string(id + 1) : displayText(claim.control);
    case ClaimColumn::patient: return masked ? std::string("Hidden") : displayText(claim.patient);
    case ClaimColumn::status: return displayText(claim.status);
    case ClaimColumn::insurancePaid: return ERAReport::money(claim.paid);
    case ClaimColumn::patientShare:
      return claim.patientResponsibility ? ERAReport::money(*claim.patientResponsibility) : std::string("\u2014");
  }
  return {};
}

WindowItems windowItems(bool hasTransactions, bool reading, bool hasStatus) {
  WindowItems items;
  items.hint = !hasTransactions && !reading;
  items.spinner = reading;
  items.placeholder = !hasTransactions;
  items.statusLine = hasStatus;
  return items;
}
