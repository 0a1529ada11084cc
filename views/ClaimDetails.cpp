// One claim's details, indexed once so that a claim of millions of service
// lines is sized and read item by item; and the details of the selected row.

#include "views/ClaimDetails.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <string>

#include "report/ERAReport.h"
#include "views/DetailLines.h"
#include "views/FindingTexts.h"
#include "views/WindowItems.h"

using namespace detailLines;

namespace {

// Drops only empty texts: a value of blanks stays.
std::string joinNonEmpty(std::initializer_list<const Text*> parts) {
  // The dot goes in only once something stands before it, so an empty middle part leaves no double
  // dot. The parts come as pointers because an initializer list would copy the texts.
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
  for (const Text& modifier : service.modifiers()) {
    title += dot;
    appendShown(title, modifier);
    // Bounds the work for a service with very many modifiers.
    if (title.size() > 4 * displayLimit) break;  // already past what is shown
  }
  return title;
}

// Null when the service has no such date, which is how the index, the head size and locate() know
// that it has no date line.
const Text* serviceDate(const Service& service) { return service.dates().find("472"); }

// The three fixed lines are the separator, the title and the billed and paid amounts. This count
// must agree with the tables of parts in locate() and with the sizes summed in the constructor;
// otherwise adjustments and remarks shift against their positions.
std::size_t serviceHeadSize(const Service& service, bool masked, bool unexplained) {
  return std::size_t{3} + (unexplained ? 1u : 0u) + (!masked && serviceDate(service) != nullptr ? 1u : 0u);
}

std::string notExplained(std::int64_t cents) { return "Not explained by adjustments " + dollars(cents); }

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

// Keeps a pointer to the claim, which must outlive this object and its copies. The index is built
// in two passes over the services: the first sizes each one and sets its start within its slice,
// the second moves the starts by what comes before the slice.
ClaimDetails::ClaimDetails(const Claim& claim, bool masked, ClaimPayment payment)
    : claim_(&claim), masked_(masked), payment_(payment) {
  auto index = std::make_shared<Index>();
  const List<Service>& services = claim.services;
  const std::size_t count = services.size();
  const std::size_t slices = slicesFor(count);
  // One bit for each service, and at least one word even without services.
  const std::size_t words = count / 64 + 1;
  // Written by the slices, each its own part, so never filled beforehand.
  index->starts = std::make_unique_for_overwrite<std::size_t[]>(count);
  index->services = count;
  index->datedBits.resize(words);
  index->unexplainedBits.resize(words);
  // Each slice numbers its own services from 0, then moves by what the slices before it hold.
  std::vector<std::size_t> sizes(slices);
  std::vector<std::int64_t> adjusted(slices);  // each slice's service adjustments
  inSlices(count, slices, [&](std::size_t slice, std::size_t first, std::size_t last) {
    std::size_t size = 0;
    std::int64_t sum = 0;
    for (std::size_t s = first; s < last; ++s) {
      const Service& service = services[s];
      index->starts[s] = size;
      const bool hasDate = serviceDate(service) != nullptr;
      // Service 70 sets bit 6 of word 1. This reads and writes the whole word, so slices that run
      // at the same time must not share one, which means breaking at multiples of 64.
      if (hasDate) index->datedBits[s / 64] |= std::uint64_t{1} << (s % 64);
      const std::int64_t adjustments = ERAReport::adjustmentTotal(service.adjustments);
      sum += adjustments;
      const bool unexplained = ERAReport::unexplainedAmount(service, adjustments) != 0;
      if (unexplained) index->unexplainedBits[s / 64] |= std::uint64_t{1} << (s % 64);
      // Counts the unmasked form whatever `masked` is, so that one index serves both. A service
      // with a date, an unexplained amount, 2 adjustments and 1 remark takes 3 + 1 + 1 + 2 + 1 = 8
      // lines.
      size += std::size_t{3} + (hasDate ? 1u : 0u) + (unexplained ? 1u : 0u) + service.adjustments.size() +
              service.remarks().size();
    }
    sizes[slice] = size;
    adjusted[slice] = sum;
  });
  // Needs the sums of all slices, so it comes after the first pass; the claim's own lines can be
  // counted only once it is known.
  index->claimUnexplained = ERAReport::unexplainedAmount(
      claim, std::accumulate(adjusted.begin(), adjusted.end(), std::int64_t{0}));
  std::vector<std::size_t> before(slices);
  // The five are the separator, heading, payment, identity and billed lines. If the claim's own
  // lines come to 7 and two slices hold 20 and 12, `before` becomes 7 and 27 and the size 39.
  std::size_t size =
      std::size_t{5} + (index->claimUnexplained != 0 ? 1u : 0u) + claim.adjustments.size() + claim.remarks().size();
  for (std::size_t slice = 0; slice < slices; ++slice) {
    before[slice] = size;
    size += sizes[slice];
  }
  inSlices(count, slices, [&](std::size_t slice, std::size_t first, std::size_t last) {
    for (std::size_t s = first; s < last; ++s) index->starts[s] += before[slice];
  });
  std::size_t dated = 0;
  index->datedBefore.reserve(words);
  for (const std::uint64_t bits : index->datedBits) {
    // Stored before this word is added, so each entry counts the dated services in earlier words
    // only. Words with 3 and 5 dated services give 0 and 3, and `dated` ends at 8.
    index->datedBefore.push_back(dated);
    dated += static_cast<std::size_t>(std::popcount(bits));
  }
  // Empty vectors tell serviceStart that no date line needs to be taken off, and free the space.
  if (dated == 0) {
    index->datedBits = {};
    index->datedBefore = {};
  }
  index->size = size;
  index->datedCount = dated;
  index_ = std::move(index);
  // Masking removes the identity line and each date line: 40 lines with 6 dates become 33.
  size_ = masked ? size - 1 - dated : size;
}

// Counts the lines before the claim's own adjustments. Without an index there is no unexplained
// line to add.
std::size_t ClaimDetails::headSize() const {
  const std::size_t unexplained = index_ && index_->claimUnexplained != 0 ? 1u : 0u;
  return (masked_ ? 4u : 5u) + unexplained;
}

bool ClaimDetails::serviceUnexplained(std::size_t service) const {
  return (index_->unexplainedBits[service / 64] >> (service % 64) & 1u) != 0;
}

// The copy shares the index, so changing the form costs one subtraction and not another pass over
// the services.
ClaimDetails ClaimDetails::withMasked(bool masked) const {
  ClaimDetails other = *this;
  other.masked_ = masked;
  if (index_) other.size_ = masked ? index_->size - 1 - index_->datedCount : index_->size;
  return other;
}

// The stored starts are for the unmasked form; a masked one moves up by the identity line and the
// date lines before it. For service 70 with a stored start of 300, 10 dated services in word 0 and
// 2 among services 64 to 69, the result is 300 - 1 - 10 - 2 = 287. The service must exist.
std::size_t ClaimDetails::serviceStart(std::size_t service) const {
  const Index& index = *index_;
  const std::size_t shown = index.starts[service];
  if (!masked_) return shown;
  if (index.datedBits.empty()) return shown - 1;
  // The services before this one in its word that have a date line.
  const std::uint64_t earlier = index.datedBits[service / 64] & ((std::uint64_t{1} << (service % 64)) - 1);
  return shown - 1 - index.datedBefore[service / 64] - static_cast<std::size_t>(std::popcount(earlier));
}

// Counts the services that start before line `index` by binary search, which works because each
// service has at least three lines in both forms. Without an index the count is 0.
std::size_t ClaimDetails::servicesBefore(std::size_t index) const {
  // Starts only grow, in either form.
  std::size_t low = 0;
  std::size_t high = index_ ? index_->services : 0;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (serviceStart(middle) < index) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

// Turns a line number into the part it shows. The index must be below the size; a null service in
// the result means the claim itself.
ClaimDetails::Located ClaimDetails::locate(std::size_t index) const {
  if (index < headSize()) {
    static constexpr Part shown[] = {Part::separator, Part::heading, Part::payment,
                                     Part::identity,  Part::billed,  Part::unexplained};
    static constexpr Part masked[] = {Part::separator, Part::heading, Part::payment, Part::billed, Part::unexplained};
    // The unexplained part stands last in both tables, so headSize() alone decides whether it can
    // be reached.
    return {masked_ ? masked[index] : shown[index]};
  }
  // Asking for one line further also counts a service that starts exactly at `index`.
  const std::size_t started = servicesBefore(index + 1);
  // No service has begun, so the line is one of the claim's own adjustments or, after those, its
  // remarks.
  if (started == 0) {
    std::size_t position = index - headSize();
    if (position < claim_->adjustments.size()) return {Part::adjustment, nullptr, position};
    return {Part::remark, nullptr, position - claim_->adjustments.size()};
  }
  // The last service that starts at or before `index`.
  const Service& service = claim_->services[started - 1];
  std::size_t position = index - serviceStart(started - 1);
  const bool unexplained = serviceUnexplained(started - 1);
  const std::size_t head = serviceHeadSize(service, masked_, unexplained);
  if (position < head) {
    // The date stands last in both tables, so a head that counts no date, as in the masked form,
    // never reaches it.
    static constexpr Part parts[] = {Part::separator, Part::title, Part::billedPaid, Part::date};
    static constexpr Part unexplainedParts[] = {Part::separator, Part::title, Part::billedPaid, Part::unexplained,
                                                Part::date};
    return {unexplained ? unexplainedParts[position] : parts[position], &service};
  }
  position -= head;
  if (position < service.adjustments.size()) return {Part::adjustment, &service, position};
  return {Part::remark, &service, position - service.adjustments.size()};
}

// Counts the kinds of lines without visiting them, from the number of services begun.
ClaimDetails::Shapes ClaimDetails::shapesBefore(std::size_t index) const {
  index = std::min(index, size_);
  Shapes shapes;
  // The claim's lines start with a separator and the heading, each service's
  // with a separator and its title; every other line is body text.
  shapes.separators = index > 0 ? 1 : 0;
  shapes.headings = index > 1 ? 1 : 0;
  const std::size_t started = servicesBefore(index);
  shapes.separators += started;
  shapes.titles = started;
  // The last service begun may have reached only its separator.
  if (started > 0 && serviceStart(started - 1) + 1 == index) --shapes.titles;
  return shapes;
}

// Gives a line's style without building its text. The styles must stay the same as in at(), and
// the parts that at() shows as body text fall to the default.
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
    case Part::payment:
      // Titled as its block is, so the reviewer finds it in the panel.
      return line(claimPaymentLine(payment_.trace, payment_.position, masked_, payment_.variance, payment_.repeats));
    case Part::identity: return line(joinNonEmpty({&claim.patient(), &claim.memberID(), &claim.policyID()}));
    case Part::billed: return line("Billed " + dollars(claim.billed));
    case Part::unexplained: {
      // The index keeps only whether a service has an unexplained amount, so the amount is worked
      // out again here; the claim's is stored, as it takes the sums of all services.
      const std::int64_t cents =
          found.service ? ERAReport::unexplainedAmount(*found.service) : index_->claimUnexplained;
      return warning(notExplained(cents), TextStyle::body);
    }
    case Part::adjustment:
      return adjustmentLine((found.service ? found.service->adjustments : claim.adjustments)[found.position]);
    case Part::remark:
      return line(displayText((found.service ? found.service->remarks() : claim.remarks())[found.position]));
    case Part::title: return styled(serviceTitle(*found.service), TextStyle::subheadline, true);
    case Part::billedPaid:
      return line("Billed " + dollars(found.service->billed) + std::string(dot) + "Paid " +
                  dollars(found.service->paid));
    // locate() gives this part only when the head counted a date, so the pointer is not null here.
    case Part::date: return line(displayText(*serviceDate(*found.service)));
  }
  return {};
}

// Builds every line at once, so time and memory grow with the claim; ClaimDetails itself gives
// single lines on demand.
std::vector<DetailItem> claimDetailItems(const Claim& claim, bool masked, ClaimPayment payment) {
  const ClaimDetails details(claim, masked, payment);
  std::vector<DetailItem> items;
  items.reserve(details.size());
  for (std::size_t i = 0; i < details.size(); ++i) items.push_back(details.at(i));
  return items;
}

ClaimDetails selectedClaimDetails(const Remittances& transactions, const ClaimRowIndex& rows,
                                  const ERAReport::ReviewFindings& findings, std::optional<std::int64_t> selected,
                                  bool masked) {
  // Found in the index, not by counting the claims of every payment before it.
  const std::optional<ClaimPosition> at = rows.find(selected);
  // No valid selection, or a row whose payment or claim is not in `transactions`, gives empty
  // details. The payment is tested before its claims are looked up.
  if (!at || at->remittance >= transactions.size() || at->claim >= transactions[at->remittance].claims.size())
    return ClaimDetails();
  const Remittance& remittance = transactions[at->remittance];
  ClaimPayment payment;
  payment.position = at->remittance;
  payment.trace = remittance.trace;
  const bool checked = at->remittance < findings.payments.size();
  // Where the findings do not reach this payment, the variance comes from the payment itself and
  // `repeats` keeps its initial value.
  payment.variance = checked ? findings.payments[at->remittance].variance : remittance.variance();
  if (checked) payment.repeats = findings.payments[at->remittance].repeats;
  // The result points into `transactions`, so it must not be used once that claim is gone or
  // moved.
  return ClaimDetails(remittance.claims[at->claim], masked, payment);
}

