/*
 * Turns remittances and their findings into the lines, cells and positions the window shows. The
 * reconciliation part builds a block of lines for each payment, with FindingLines holding how many
 * extra lines come before each one. ClaimDetails instead indexes a claim's lines once, on several
 * threads for a large claim, and then makes the text of a line only when asked; hiding identifiers
 * shifts positions by arithmetic on the same index. The number of lines counted and the lines made
 * must agree, so a change to one needs the same change to the other. nextFinding walks the claim
 * rows in a circle, and the remaining functions label cells and columns.
 */
#include "views/Presentation.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <numeric>
#include <system_error>
#include <thread>

#include "app/ClaimRowIndex.h"
#include "report/ERAReport.h"
#include "views/FindingTexts.h"

namespace {

constexpr std::string_view dot = " \u00B7 ";

// Runs `work(slice, first, last)` over [0, count) in slices, on several
// threads when there is much to do: reading millions of records is bound by
// the speed of memory, which one core does not reach. Slices start at
// multiples of 64, so that no two share a word of a bit set.
template <class Work>
void inSlices(std::size_t count, std::size_t slices, Work work) {
  // For 200000 records in 3 slices the borders are 0, 66624, 133312 and 200000: a third is 66666,
  // rounded down to a multiple of 64. The last border is the count itself, so the rounding drops
  // no record.
  const auto boundary = [&](std::size_t slice) {
    return slice == slices ? count : count / slices * slice / 64 * 64;
  };
  std::vector<std::jthread> threads;
  // `slices` has to be at least 1, which slicesFor guarantees; 0 would wrap around here.
  threads.reserve(slices - 1);
  for (std::size_t slice = 1; slice < slices; ++slice) {
    try {
      // Each thread gets its own copy of `work`, so results have to go through what it captures by
      // reference. An exception leaving `work` on a thread would end the program.
      threads.emplace_back(work, slice, boundary(slice), boundary(slice + 1));
    } catch (const std::system_error&) {
      work(slice, boundary(slice), boundary(slice + 1));  // no thread to spare: here, then
    }
  }
  // The first slice runs on the calling thread. The jthreads join as the vector is destroyed, so
  // every slice is done when the function returns.
  work(std::size_t{0}, std::size_t{0}, boundary(1));
}

std::size_t slicesFor(std::size_t records) {
  constexpr std::size_t perSlice = 1 << 16;
  // hardware_concurrency() may answer 0 when it does not know, and the clamp below needs an upper
  // bound of at least 1.
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  // Fewer than 131072 records stay in one slice and start no thread; 300000 make 4 slices on a
  // machine with 8 cores, and no count makes more than 8.
  return std::clamp<std::size_t>(records / perSlice, 1, std::min<std::size_t>(cores, 8));
}

// Sums `part` of every record of `list`.
template <class T, class Part>
std::int64_t sumOf(const List<T>& list, Part part) {
  const std::size_t slices = slicesFor(list.size());
  std::vector<std::int64_t> sums(slices);
  inSlices(list.size(), slices, [&](std::size_t slice, std::size_t first, std::size_t last) {
    // Summed in a local and stored once, so the threads do not keep writing to neighbouring
    // elements of `sums`.
    std::int64_t sum = 0;
    for (std::size_t i = first; i < last; ++i) sum += part(list[i]);
    sums[slice] = sum;
  });
  return std::accumulate(sums.begin(), sums.end(), std::int64_t{0});
}

// Every text the details show passes here. Parts from a file are shortened
// before they are joined as well, which gives the same text without copying
// a part of millions of characters first.
DetailItem line(std::string text) {
  DetailItem item;
  // The size is in bytes, which is never less than the number of characters, so a text within the
  // limit can be moved without being counted.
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
    // The dot goes in only after something was written, so an empty first, middle or last part
    // leaves no stray dot: "A", "" and "B" give "A · B".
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
    // A UTF-8 character takes at most 4 bytes, so more bytes than this are surely more characters
    // than the limit, and styled() cuts the title anyway.
    if (title.size() > 4 * displayLimit) break;  // already past what is shown
  }
  return title;
}

}  // namespace

// Shortens to displayLimit characters and an ellipsis, counting UTF-8 characters and not bytes.
// Shortening the result again gives the same text, so parts may be shortened first and the joined
// line once more.
std::string displayText(std::string_view text) {
  // At most displayLimit bytes are at most displayLimit characters.
  if (text.size() <= displayLimit) return std::string(text);
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Every byte but a continuation byte (10xxxxxx) starts a character.
    if ((static_cast<unsigned char>(text[i]) & 0xC0u) == 0x80u) continue;
    // The cut falls where the first character too many begins, so no character is split. With a
    // limit of 3, "abcd" would become "abc…".
    if (characters == displayLimit) return std::string(text.substr(0, i)) + "\u2026";
    ++characters;
  }
  // Reached when the bytes are over the limit but the characters are not, as with many accented
  // letters.
  return std::string(text);
}

namespace {

// An orange line with the exclamation icon: something that needs a look.
DetailItem warning(std::string text, TextStyle style, bool icon = true) {
  DetailItem item = styled(std::move(text), style);
  item.tint = Tint::orange;
  if (icon) item.symbol = Symbol::exclamationmarkCircle;
  return item;
}

// The order is title, amounts, provider adjustments, status, then the lines for findings. The
// block's strings are moved out, so callers pass a block they no longer need.
std::vector<DetailItem> blockItems(ERAReport::ReconciliationBlock block, const ERAReport::PaymentFindings& findings) {
  std::vector<DetailItem> items;
  items.reserve(reconciliationBlockLines(findings));
  items.push_back(styled(std::move(block.title), TextStyle::callout));
  for (std::string* text : {&block.amounts, &block.providerAdjustments, &block.status}) {
    DetailItem item = styled(std::move(*text), TextStyle::callout);
    item.joinsPrevious = true;
    items.push_back(std::move(item));
  }
  // The status was added last, so it is the back item only until a finding's line follows.
  DetailItem& status = items.back();
  status.symbol = block.balanced ? Symbol::checkmarkCircle : Symbol::exclamationmarkCircle;
  status.tint = block.balanced ? Tint::green : Tint::orange;
  // A position, never a trace: nothing here is hidden with the identifiers.
  if (findings.repeats) items.push_back(warning(ERAReport::samePaymentText(*findings.repeats), TextStyle::callout));
  if (!findings.unbalancedClaims.empty()) {
    items.push_back(
        warning(unbalancedClaimsLine(findings.unbalancedClaims.size(), block.balanced), TextStyle::callout, false));
  }
  // The first four items are set already; the lines for findings join them so that the block stays
  // in one piece.
  for (std::size_t i = 4; i < items.size(); ++i) items[i].joinsPrevious = true;
  return items;
}

}  // namespace

std::vector<DetailItem> reconciliationHeadItems(const ERAReport::ReviewFindings& findings) {
  DetailItem summary = line(ERAReport::reviewSummary(findings));
  summary.joinsPrevious = true;
  return {styled(std::string(WindowText::reconciliationHeading), TextStyle::headline), std::move(summary)};
}

// The count of what blockItems makes, known without building a text: four lines, one more for a
// repeated payment and one for unbalanced claims however many there are. A repeat with three
// unbalanced claims gives 6.
std::size_t reconciliationBlockLines(const ERAReport::PaymentFindings& findings) {
  return std::size_t{4} + (findings.repeats ? 1u : 0u) + (findings.unbalancedClaims.empty() ? 0u : 1u);
}

// before_[p] holds the lines that findings add before payment p, and the entry after the last
// payment holds the total. Blocks of 4, 6 and 5 lines give 0, 0, 2, 3.
FindingLines::FindingLines(const ERAReport::ReviewFindings& findings, std::size_t payments) {
  // Without findings nothing is allocated, and a null before_ stands for no extra lines anywhere.
  if (findings.repeated == 0 && findings.unbalancedClaims == 0) return;
  const std::size_t plain = reconciliationBlockLines(ERAReport::PaymentFindings{});
  // Payments that have no findings entry yet count as plain blocks.
  const std::size_t counted = std::min(payments, findings.payments.size());
  const std::size_t slices = slicesFor(counted);
  // Written by the slices, each its own part, so never filled beforehand.
  before_ = std::make_unique_for_overwrite<std::size_t[]>(payments + 1);
  // Each slice sums its own payments from 0, then moves by what the slices before it hold.
  std::vector<std::size_t> lines(slices);
  inSlices(counted, slices, [&](std::size_t slice, std::size_t first, std::size_t last) {
    std::size_t sum = 0;
    for (std::size_t p = first; p < last; ++p) {
      before_[p] = sum;
      sum += reconciliationBlockLines(findings.payments[p]) - plain;
    }
    lines[slice] = sum;
  });
  std::vector<std::size_t> offsets(slices);
  // Slices that add 2, 0 and 3 lines get the offsets 0, 2 and 2; the last offset plus the last
  // slice's sum is the total, 5.
  std::exclusive_scan(lines.begin(), lines.end(), offsets.begin(), std::size_t{0});
  inSlices(counted, slices, [&](std::size_t slice, std::size_t first, std::size_t last) {
    // Nothing was added before this slice, so its sums are right as they stand.
    if (offsets[slice] == 0) return;
    for (std::size_t p = first; p < last; ++p) before_[p] += offsets[slice];
  });
  // Fills the entries of the uncounted payments and the closing one, all of which have every
  // counted extra line before them.
  std::fill(before_.get() + counted, before_.get() + payments + 1, offsets.back() + lines.back());
}

std::vector<DetailItem> reconciliationBlockItems(const Remittance& remittance, std::size_t position, bool masked,
                                                 const ERAReport::PaymentFindings& findings) {
  ERAReport::ReconciliationBlock block = ERAReport::reconciliationBlock(remittance, position, masked);
  block.title = paymentTitle(remittance, position, masked);
  return blockItems(std::move(block), findings);
}

std::vector<DetailItem> ReconciliationBlocks::items(const Remittances& transactions, std::size_t position,
                                                   bool masked, const ERAReport::PaymentFindings& findings,
                                                   const PaymentSums* summed) {
  // `position` has to lie within `transactions`. Blocks are kept by position alone, so a kept
  // block is right only while the same transactions are passed.
  const Remittance& remittance = transactions[position];
  auto found = blocks_.find(position);
  if (found == blocks_.end()) {
    // The whole store is emptied when it is full, which bounds its memory without tracking which
    // block was used last. `found` is assigned again below.
    if (blocks_.size() >= kept) blocks_.clear();
    // Summed once, on several threads for a payment of millions of records,
    // unless the worker did; the title is set below, since it follows the switch.
    PaymentSums sums;
    // `summed` counts only when the block is first made; a kept block is returned without looking
    // at it.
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
  // A copy, because blockItems moves the strings out and would leave the kept block empty.
  ERAReport::ReconciliationBlock block = found->second;
  block.title = paymentTitle(remittance, position, masked);
  return blockItems(std::move(block), findings);
}

std::vector<DetailItem> reconciliationItems(const Remittances& transactions,
                                            const ERAReport::ReviewFindings& findings, bool masked) {
  std::vector<DetailItem> items = reconciliationHeadItems(findings);
  for (std::size_t i = 0; i < transactions.size(); ++i) {
    // at() throws when there are fewer findings than transactions, so both have to come from the
    // same list.
    std::vector<DetailItem> block = reconciliationBlockItems(transactions[i], i, masked, findings.payments.at(i));
    items.insert(items.end(), std::make_move_iterator(block.begin()), std::make_move_iterator(block.end()));
  }
  return items;
}

namespace {

// Null when the service has no such date. The line counts, the date bits and the line tables all
// rest on this one test.
const Text* serviceDate(const Service& service) { return service.dates().find("472"); }

std::size_t serviceHeadSize(const Service& service, bool masked, bool unexplained) {
  // Separator, title and the billed and paid amounts are there in every case. The constructor's
  // count and the tables in locate() have to follow the same rule.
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

// Keeps a pointer to the claim, so the claim has to outlive these details and stay unchanged. The
// index is laid out for the form with identifiers shown; the masked form is worked out from it.
ClaimDetails::ClaimDetails(const Claim& claim, bool masked, ClaimPayment payment)
    : claim_(&claim), masked_(masked), payment_(payment) {
  auto index = std::make_shared<Index>();
  const List<Service>& services = claim.services;
  const std::size_t count = services.size();
  const std::size_t slices = slicesFor(count);
  // At least one word even for no services; 130 services take 3 words.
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
      // Service 70 is bit 6 of word 1. Threads can set bits without a lock because no two slices
      // share a word.
      if (hasDate) index->datedBits[s / 64] |= std::uint64_t{1} << (s % 64);
      // Added up once for each service, then used both for the service's own test and for the
      // claim's total.
      const std::int64_t adjustments = ERAReport::adjustmentTotal(service.adjustments);
      sum += adjustments;
      const bool unexplained = ERAReport::unexplainedAmount(service, adjustments) != 0;
      if (unexplained) index->unexplainedBits[s / 64] |= std::uint64_t{1} << (s % 64);
      // Counts the date line whether or not identifiers are hidden, since the stored positions
      // belong to the unmasked form.
      size += std::size_t{3} + (hasDate ? 1u : 0u) + (unexplained ? 1u : 0u) + service.adjustments.size() +
              service.remarks().size();
    }
    sizes[slice] = size;
    adjusted[slice] = sum;
  });
  // Needs the adjustments of every service, so it can only follow the first pass.
  index->claimUnexplained = ERAReport::unexplainedAmount(
      claim, std::accumulate(adjusted.begin(), adjusted.end(), std::int64_t{0}));
  std::vector<std::size_t> before(slices);
  // The claim's own lines come before any service: separator, heading, payment, identity and
  // billed, then what is unexplained, the adjustments and the remarks. With one adjustment and
  // nothing else the first service starts at 6; if it has 4 lines, the second starts at 10.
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
  // For each word, the number of dated services in the words before it, so that hiding dates needs
  // no count from the start.
  index->datedBefore.reserve(words);
  for (const std::uint64_t bits : index->datedBits) {
    index->datedBefore.push_back(dated);
    dated += static_cast<std::size_t>(std::popcount(bits));
  }
  // With no date anywhere the two tables are emptied, which serviceStart takes as the sign that
  // only the identity line is hidden.
  if (dated == 0) {
    index->datedBits = {};
    index->datedBefore = {};
  }
  index->size = size;
  index->datedCount = dated;
  index_ = std::move(index);
  // Masking removes the identity line and one line for each dated service. Services of 4 and 3
  // lines after 6 claim lines make 13, or 11 when masked if one has a date.
  size_ = masked ? size - 1 - dated : size;
}

// Covers only the fixed lines; the claim's adjustments and remarks come after them and before the
// first service. Details without a claim have no index, hence the test.
std::size_t ClaimDetails::headSize() const {
  const std::size_t unexplained = index_ && index_->claimUnexplained != 0 ? 1u : 0u;
  return (masked_ ? 4u : 5u) + unexplained;
}

bool ClaimDetails::serviceUnexplained(std::size_t service) const {
  return (index_->unexplainedBits[service / 64] >> (service % 64) & 1u) != 0;
}

ClaimDetails ClaimDetails::withMasked(bool masked) const {
  // The copy shares the index, so flipping the switch costs the same for a claim of any size.
  ClaimDetails other = *this;
  other.masked_ = masked;
  if (index_) other.size_ = masked ? index_->size - 1 - index_->datedCount : index_->size;
  return other;
}

std::size_t ClaimDetails::serviceStart(std::size_t service) const {
  const Index& index = *index_;
  const std::size_t shown = index.starts[service];
  if (!masked_) return shown;
  // One less for the identity line, which stands before every service.
  if (index.datedBits.empty()) return shown - 1;
  // The services before this one in its word that have a date line.
  const std::uint64_t earlier = index.datedBits[service / 64] & ((std::uint64_t{1} << (service % 64)) - 1);
  // With starts 6 and 10 and a date on the first service, the masked starts are 5 and 8.
  return shown - 1 - index.datedBefore[service / 64] - static_cast<std::size_t>(std::popcount(earlier));
}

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

// Finds which part of the claim a line shows, without building its text. `index` has to be below
// the size, as the tables and lists are not checked for more.
ClaimDetails::Located ClaimDetails::locate(std::size_t index) const {
  if (index < headSize()) {
    static constexpr Part shown[] = {Part::separator, Part::heading, Part::payment,
                                     Part::identity,  Part::billed,  Part::unexplained};
    // The masked table only lacks the identity. The unexplained line is last in both, so it is
    // reached only when headSize() has counted it.
    static constexpr Part masked[] = {Part::separator, Part::heading, Part::payment, Part::billed, Part::unexplained};
    return {masked_ ? masked[index] : shown[index]};
  }
  // One is added so that a service starting exactly at `index` is counted as begun.
  const std::size_t started = servicesBefore(index + 1);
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
    static constexpr Part parts[] = {Part::separator, Part::title, Part::billedPaid, Part::date};
    static constexpr Part unexplainedParts[] = {Part::separator, Part::title, Part::billedPaid, Part::unexplained,
                                                Part::date};
    return {unexplained ? unexplainedParts[position] : parts[position], &service};
  }
  position -= head;
  if (position < service.adjustments.size()) return {Part::adjustment, &service, position};
  return {Part::remark, &service, position - service.adjustments.size()};
}

// Counts the separators, headings and titles among the first `index` lines without visiting them,
// so that the place of a line can be worked out from the counts.
ClaimDetails::Shapes ClaimDetails::shapesBefore(std::size_t index) const {
  index = std::min(index, size_);
  Shapes shapes;
  // The claim's lines start with a separator and the heading, each service's
  // with a separator and its title; every other line is body text.
  shapes.separators = index > 0 ? 1 : 0;
  shapes.headings = index > 1 ? 1 : 0;
  const std::size_t started = servicesBefore(index);
  shapes.separators += started;
  // With starts 6 and 10 and `index` 11, both services have begun, but the second has reached only
  // its separator: 3 separators and 1 title.
  shapes.titles = started;
  // The last service begun may have reached only its separator.
  if (started > 0 && serviceStart(started - 1) + 1 == index) --shapes.titles;
  return shapes;
}

// The line's kind and text style without its text, which spares formatting it. The styles have to
// match those in at(); an unexplained line's icon and tint are left out.
DetailItem ClaimDetails::shape(std::size_t index) const {
  switch (locate(index).part) {
    case Part::separator: return separator();
    case Part::heading: return styled({}, TextStyle::headline);
    case Part::title: return styled({}, TextStyle::subheadline, true);
    default: return {};
  }
}

// Makes one line's text on demand. A null service in `found` means the line belongs to the claim
// itself.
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
      // A service's amount is worked out again from its own adjustments, but the claim's would
      // need every service and so was stored.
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
    // Not null here: locate() names a date only where the head has counted one.
    case Part::date: return line(displayText(*serviceDate(*found.service)));
  }
  return {};
}

std::vector<DetailItem> claimDetailItems(const Claim& claim, bool masked, ClaimPayment payment) {
  const ClaimDetails details(claim, masked, payment);
  std::vector<DetailItem> items;
  items.reserve(details.size());
  for (std::size_t i = 0; i < details.size(); ++i) items.push_back(details.at(i));
  return items;
}

// The result points into `transactions`, which have to outlive it.
ClaimDetails selectedClaimDetails(const Remittances& transactions, const ClaimRowIndex& rows,
                                  const ERAReport::ReviewFindings& findings, std::optional<std::int64_t> selected,
                                  bool masked) {
  // Found in the index, not by counting the claims of every payment before it.
  const std::optional<ClaimPosition> at = rows.find(selected);
  // The row index is checked against the list it is used with; no selection or a position outside
  // the list gives empty details.
  if (!at || at->remittance >= transactions.size() || at->claim >= transactions[at->remittance].claims.size())
    return ClaimDetails();
  const Remittance& remittance = transactions[at->remittance];
  ClaimPayment payment;
  payment.position = at->remittance;
  payment.trace = remittance.trace;
  const bool checked = at->remittance < findings.payments.size();
  // A payment that has not been checked yet shows a variance worked out on the spot, and its
  // repeats stay at their default.
  payment.variance = checked ? findings.payments[at->remittance].variance : remittance.variance();
  if (checked) payment.repeats = findings.payments[at->remittance].repeats;
  return ClaimDetails(remittance.claims[at->claim], masked, payment);
}

bool claimUnbalanced(const ERAReport::ReviewFindings& findings, std::size_t payment, std::size_t claim) {
  if (payment >= findings.payments.size()) return false;
  const std::vector<std::size_t>& claims = findings.payments[payment].unbalancedClaims;
  // The binary search needs the claim positions in ascending order, as the searches in nextFinding
  // do.
  return std::binary_search(claims.begin(), claims.end(), claim);
}

// Steps to the next or previous row with a finding and goes round at the ends. In a payment that
// is flagged every claim is a stop; in others only the unbalanced claims are.
std::optional<std::int64_t> nextFinding(const ClaimRowIndex& index, const ERAReport::ReviewFindings& findings,
                                        std::optional<std::int64_t> selected, bool forward) {
  const std::size_t payments = std::min(index.remittances(), findings.payments.size());
  // Rows of payments without findings entries lie past this count, and a selection there is
  // treated as none.
  const std::size_t rows = index.start(payments);
  if (rows == 0) return std::nullopt;
  // The first finding at or after `from` within payment p, or before or at it going back.
  const auto within = [&](std::size_t p, std::size_t from) -> std::optional<std::size_t> {
    const std::size_t first = index.start(p);
    const std::size_t end = index.start(p + 1);
    if (first == end) return std::nullopt;
    const ERAReport::PaymentFindings& f = findings.payments[p];
    const std::vector<std::size_t>& claims = f.unbalancedClaims;
    if (forward) {
      if (from >= end) return std::nullopt;
      if (f.flagged()) return std::max(from, first);
      // Rows count across all payments but claims within one, so the payment's first row is taken
      // off, with 0 in place of a negative result.
      const auto found = std::lower_bound(claims.begin(), claims.end(), from > first ? from - first : 0);
      if (found == claims.end()) return std::nullopt;
      return first + *found;
    }
    if (from < first) return std::nullopt;
    if (f.flagged()) return std::min(from, end - 1);
    // The entry before the upper bound is the last one at or before `from`: for claims 1 and 4,
    // starting from 3 gives 1.
    const auto found = std::upper_bound(claims.begin(), claims.end(), std::min(from, end - 1) - first);
    if (found == claims.begin()) return std::nullopt;
    return first + *(found - 1);
  };
  const bool valid = selected && *selected >= 0 && static_cast<std::size_t>(*selected) < rows;
  // The row to start from, and the payment that holds it.
  std::size_t from = 0;
  if (valid) {
    const auto at = static_cast<std::size_t>(*selected);
    // Starts beside the selected row, so that repeated steps move on. Adding `rows` before taking
    // 1 keeps row 0 from wrapping the unsigned value.
    from = forward ? (at + 1) % rows : (at + rows - 1) % rows;
  } else {
    from = forward ? 0 : rows - 1;
  }
  // With 3, 0 and 4 claims and one finding at row 4, going forward from row 5 searches payments 2,
  // 0, 1 and then 2 again, where it is found. A selected row that is the only finding is found
  // again the same way.
  std::size_t p = index.at(from).remittance;
  // Round every payment once, and the starting one a second time for what lies before `from` in it.
  for (std::size_t step = 0; step <= payments; ++step) {
    if (const auto found = within(p, from)) return static_cast<std::int64_t>(*found);
    if (forward) {
      p = (p + 1) % payments;
      from = index.start(p);
    } else {
      p = (p + payments - 1) % payments;
      // Going back enters a payment at its last row. When it and all before it are empty there is
      // no such row, and 0 avoids a wrap.
      from = index.start(p + 1) == 0 ? 0 : index.start(p + 1) - 1;  // an empty payment finds nothing
    }
  }
  return std::nullopt;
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
    // Ids count from 0 and the shown positions from 1, so id 0 reads "Claim 1". Masking changes
    // only this column and the patient's.
    case ClaimColumn::claim: return masked ? "Claim " + std::to_string(id + 1) : displayText(claim.control);
    case ClaimColumn::patient: return masked ? std::string("Hidden") : displayText(claim.patient());
    case ClaimColumn::status: return displayText(claim.status);
    case ClaimColumn::insurancePaid: return ERAReport::money(claim.paid);
    case ClaimColumn::patientShare:
      // No amount sent is shown as a dash, which keeps it apart from an amount of zero.
      return claim.patientResponsibility() ? ERAReport::money(*claim.patientResponsibility()) : std::string("\u2014");
  }
  return {};
}

WindowItems windowItems(bool hasTransactions, bool reading, bool hasStatus) {
  WindowItems items;
  // A first intake replaces the hint with the spinner while the placeholder stays; an intake over
  // a filled table shows only the spinner, besides any status.
  items.hint = !hasTransactions && !reading;
  items.spinner = reading;
  items.placeholder = !hasTransactions;
  items.statusLine = hasStatus;
  return items;
}
