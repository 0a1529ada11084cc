#include "views/Presentation.h"

#include <algorithm>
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

// Appends a part from a file, shortened when it is long.
void appendShown(std::string& out, std::string_view part) {
  if (part.size() <= displayLimit) {
    out += part;
  } else {
    out += displayText(part);
  }
}

// Drops only empty texts: a value of blanks stays.
std::string joinNonEmpty(std::initializer_list<const Text*> parts) {
  std::string joined;
  for (const Text* part : parts) {
    if (part->empty()) continue;
    if (!joined.empty()) joined += dot;
    appendShown(joined, *part);
  }
  return joined;
}

std::string serviceTitle(const Service& service) {
  std::string title;
  appendShown(title, service.procedure);
  for (const Text& modifier : service.modifiers) {
    title += dot;
    appendShown(title, modifier);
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

namespace {

const Text* serviceDate(const Service& service) { return service.dates.find("472"); }

std::size_t serviceHeadSize(const Service& service, bool masked) {
  return !masked && serviceDate(service) != nullptr ? 4 : 3;
}

DetailItem adjustmentLine(const Adjustment& adjustment) {
  std::string text;
  text.reserve(adjustment.group.size() + adjustment.code.size() + 32);
  appendShown(text, adjustment.group);
  text += ' ';
  appendShown(text, adjustment.code);
  text += dot;
  text += '$';
  text += ERAReport::money(adjustment.cents);
  return line(std::move(text));
}

}  // namespace

ClaimDetails::ClaimDetails(const Claim& claim, bool masked) : claim_(&claim), masked_(masked) {
  size_ = headSize() + claim.adjustments.size() + claim.remarks.size();
  serviceStarts_.reserve(claim.services.size());
  for (const Service& service : claim.services) {
    serviceStarts_.push_back(size_);
    size_ += serviceHeadSize(service, masked) + service.adjustments.size() + service.remarks.size();
  }
}

ClaimDetails::Located ClaimDetails::locate(std::size_t index) const {
  if (index < headSize()) {
    static constexpr Part shown[] = {Part::separator, Part::heading, Part::identity, Part::billed};
    static constexpr Part masked[] = {Part::separator, Part::heading, Part::billed};
    return {masked_ ? masked[index] : shown[index]};
  }
  const std::size_t firstService = serviceStarts_.empty() ? size_ : serviceStarts_.front();
  if (index < firstService) {
    std::size_t position = index - headSize();
    if (position < claim_->adjustments.size()) return {Part::adjustment, nullptr, position};
    return {Part::remark, nullptr, position - claim_->adjustments.size()};
  }
  // The last service that starts at or before `index`.
  const auto start = std::upper_bound(serviceStarts_.begin(), serviceStarts_.end(), index) - 1;
  const Service& service = claim_->services[static_cast<std::size_t>(start - serviceStarts_.begin())];
  std::size_t position = index - *start;
  const std::size_t head = serviceHeadSize(service, masked_);
  if (position < head) {
    static constexpr Part parts[] = {Part::separator, Part::title, Part::billedPaid, Part::date};
    return {parts[position], &service};
  }
  position -= head;
  if (position < service.adjustments.size()) return {Part::adjustment, &service, position};
  return {Part::remark, &service, position - service.adjustments.size()};
}

DetailItem ClaimDetails::shape(std::size_t index) const {
  switch (locate(index).part) {
    case Part::separator: return separator();
    case Part::heading: return styled({}, TextStyle::headline);
    case Part::title: return styled({}, TextStyle::subheadline, true);
    default: return {};
  }
}

DetailItem ClaimDetails::at(std::size_t index) const {
  const Located found = locate(index);
  const Claim& claim = *claim_;
  switch (found.part) {
    case Part::separator: return separator();
    case Part::heading: return styled(std::string(WindowText::claimDetailsHeading), TextStyle::headline);
    case Part::identity: return line(joinNonEmpty({&claim.patient, &claim.memberID, &claim.policyID}));
    case Part::billed: return line("Billed " + dollars(claim.billed));
    case Part::adjustment:
      return adjustmentLine((found.service ? found.service->adjustments : claim.adjustments)[found.position]);
    case Part::remark:
      return line(displayText((found.service ? found.service->remarks : claim.remarks)[found.position]));
    case Part::title: return styled(serviceTitle(*found.service), TextStyle::subheadline, true);
    case Part::billedPaid:
      return line("Billed " + dollars(found.service->billed) + std::string(dot) + "Paid " +
                  dollars(found.service->paid));
    case Part::date: return line(displayText(*serviceDate(*found.service)));
  }
  return {};
}

std::vector<DetailItem> claimDetailItems(const Claim& claim, bool masked) {
  const ClaimDetails details(claim, masked);
  std::vector<DetailItem> items;
  items.reserve(details.size());
  for (std::size_t i = 0; i < details.size(); ++i) items.push_back(details.at(i));
  return items;
}

ClaimDetails selectedClaimDetails(const std::vector<Remittance>& transactions, std::optional<std::int64_t> selected,
                                  bool masked) {
  const Claim* claim = claimForRow(transactions, selected);
  return claim ? ClaimDetails(*claim, masked) : ClaimDetails();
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
