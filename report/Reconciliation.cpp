/*
 * Computes how a payment, its claims and its service lines balance, and words the results for
 * display. checkReview passes the remittances to checkPayments, which takes each payment's own
 * findings from checkPayment and its repeat from PaymentRepeats; ReviewFindings::append gathers
 * both, and reviewSummary turns the counts into one line. The PaymentRepeats table is the state
 * shared between batches, so batches have to be checked and appended in review order. Amounts stay
 * in integer cents until money() renders them, so every comparison with 0 is exact.
 */
#include "report/Reconciliation.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <utility>

#include "report/ERAReport.h"

namespace ERAReport {

namespace {

constexpr std::string_view dot = " \u00B7 ";

// Joins the parts into one buffer, without a temporary per "+".
std::string text(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (std::string_view part : parts) joined.append(part);
  return joined;
}

}  // namespace

ReconciliationBlock reconciliationBlock(const Remittance& remittance, std::size_t position, bool masked) {
  return reconciliationBlock(paymentLabel(remittance, position, masked), remittance.payment, remittance.claimPaid(),
                             remittance.providerAdjustment());
}

ReconciliationBlock reconciliationBlock(std::string title, std::int64_t payment, std::int64_t claimPaid,
                                        std::int64_t providerAdjustment) {
  ReconciliationBlock block;
  block.title = std::move(title);
  // The views in the list point into the temporaries money() returns. These live until the end of
  // the full expression, which is enough because text() copies them into its own string.
  block.amounts = text({"BPR $", money(payment), dot, "Claim payments $", money(claimPaid)});
  block.providerAdjustments = text({"Provider adjustments $", money(providerAdjustment)});
  // As Remittance::variance: provider adjustments enter with their stored sign.
  const std::int64_t variance = payment - (claimPaid - providerAdjustment);
  // A payment of 90000 with claim payments of 100000 and provider adjustments of 10000 gives 90000
  // - (100000 - 10000) = 0 and balances.
  block.balanced = variance == 0;
  block.status = reconciliationStatus(variance);
  return block;
}

std::string reconciliationStatus(std::int64_t variance) {
  return variance == 0 ? std::string("Balanced") : text({"Variance $", money(variance)});
}

std::int64_t adjustmentTotal(const List<Adjustment>& adjustments) {
  std::int64_t total = 0;
  for (const Adjustment& adjustment : adjustments) total += adjustment.cents;
  return total;
}

std::int64_t unexplainedAmount(const Service& service) {
  return unexplainedAmount(service, adjustmentTotal(service.adjustments));
}

std::int64_t unexplainedAmount(const Service& service, std::int64_t adjustments) {
  // Billed 15000, paid 10000 and adjustments of 5000 leave 0; adjustments of 6000 leave -1000, so
  // the result is negative when they explain too much.
  return service.billed - service.paid - adjustments;
}

std::int64_t unexplainedAmount(const Claim& claim) {
  std::int64_t serviceAdjustments = 0;
  for (const Service& service : claim.services) serviceAdjustments += adjustmentTotal(service.adjustments);
  return unexplainedAmount(claim, serviceAdjustments);
}

std::int64_t unexplainedAmount(const Claim& claim, std::int64_t serviceAdjustments) {
  return claim.billed - claim.paid - adjustmentTotal(claim.adjustments) - serviceAdjustments;
}

// Compares the same key as PaymentRepeats::lookup, so a change to one needs the same change in the
// other. Without the test for an empty trace, two untraced payments of one originator and amount
// would count as the same payment.
bool samePayment(const Remittance& earlier, const Remittance& later) {
  return !earlier.trace.empty() && earlier.trace == later.trace && earlier.traceOriginator() == later.traceOriginator() &&
         earlier.payment == later.payment;
}

// The position stays out of the hash and out of lookup's comparison, which lets find pass 0 for
// it. Each step mixes in the hash so far, so the order of the fields matters.
PaymentRepeats::Entry PaymentRepeats::entryOf(const Remittance& remittance, std::size_t position) {
  const std::hash<std::string_view> hash;
  std::size_t h = hash(remittance.trace);
  h ^= hash(remittance.traceOriginator()) + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
  h ^= std::hash<std::int64_t>()(remittance.payment) + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
  return Entry{remittance.trace, remittance.traceOriginator(), remittance.payment, position, h};
}

namespace {

// The upper 32 bits of the hash. Where size_t has 32 bits the tag is 0 for every entry, and lookup
// then relies on comparing the entries alone.
std::uint64_t hashTag(std::size_t hash) { return static_cast<std::uint64_t>(hash) & 0xFFFF'FFFF'0000'0000ULL; }

}  // namespace

// Linear probing from the hash's low bits, wrapping at the end through the mask. The loop ends
// because insert and reserve keep at least half of the slots free.
std::optional<std::size_t> PaymentRepeats::lookup(const Entry& key) const {
  if (slots_.empty()) return std::nullopt;
  const std::size_t mask = slots_.size() - 1;
  const std::uint64_t tag = hashTag(key.hash);
  for (std::size_t slot = key.hash & mask;; slot = (slot + 1) & mask) {
    const std::uint64_t held = slots_[slot];
    // Entries are never removed, so a free slot proves that the key was not placed further on.
    if (held == 0) return std::nullopt;
    if (hashTag(held) != tag) continue;
    const std::size_t index = static_cast<std::size_t>(held & 0xFFFF'FFFFULL) - 1;
    const Entry& entry = entries_[index];
    // The tag can agree for different keys, so the whole key decides; the integers are compared
    // before the texts.
    if (entry.hash == key.hash && entry.payment == key.payment && entry.trace == key.trace &&
        entry.originator == key.originator) {
      return index;
    }
  }
}

// Does not look for an equal key, so callers look it up first. It needs a table with a free slot,
// or the search would not end.
void PaymentRepeats::place(std::size_t index) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = entries_[index].hash & mask;
  while (slots_[slot] != 0) slot = (slot + 1) & mask;
  // Storing index + 1 keeps slot 0 of the entries distinct from a free slot. The sum has to fit in
  // 32 bits, or it would run into the tag.
  slots_[slot] = hashTag(entries_[index].hash) | (index + 1);
}

void PaymentRepeats::rebuild(std::size_t count) {
  // At most half full, so that a probe ends soon.
  slots_.assign(std::bit_ceil(std::max<std::size_t>(16, 2 * count)), 0);
  // Slot numbers depend on the table's length, so every entry is placed anew, from its stored hash
  // without reading its texts.
  for (std::size_t i = 0; i < entries_.size(); ++i) place(i);
}

void PaymentRepeats::reserve(std::size_t count) {
  entries_.reserve(count);
  // Room for 1000 entries gives bit_ceil(2000) = 2048 slots, and the thousandth insert still finds
  // 2 * 1000 within them. A smaller count leaves the table as it is.
  if (2 * count > slots_.size()) rebuild(count);
}

void PaymentRepeats::insert(Entry entry) {
  entries_.push_back(entry);
  if (2 * entries_.size() > slots_.size()) {
    // Asking for twice the entries spaces out the rebuilds: the ninth entry outgrows 16 slots and
    // gets bit_ceil(36) = 64. The rebuild also places the new entry, which is already in entries_.
    rebuild(2 * entries_.size());
  } else {
    place(entries_.size() - 1);
  }
}

std::optional<std::size_t> PaymentRepeats::find(const Remittance& remittance) const {
  if (remittance.trace.empty()) return std::nullopt;
  const std::optional<std::size_t> found = lookup(entryOf(remittance, 0));
  if (!found) return std::nullopt;
  return entries_[*found].position;
}

std::optional<std::size_t> PaymentRepeats::findOrAdd(const Remittance& remittance, std::size_t position) {
  if (remittance.trace.empty()) return std::nullopt;
  const Entry entry = entryOf(remittance, position);
  // A repeat is not added, so if Payments 1, 2 and 3 are the same, both later ones report position
  // 0.
  if (const std::optional<std::size_t> found = lookup(entry)) return entries_[*found].position;
  insert(entry);
  return std::nullopt;
}

bool isDenied(const Claim& claim) { return claim.status == std::string_view("4"); }

bool isReversal(const Claim& claim) { return claim.status == std::string_view("22"); }

PaymentFindings checkPayment(const Remittance& remittance) {
  PaymentFindings findings;
  findings.variance = remittance.variance();
  const List<Claim>& claims = remittance.claims;
  for (std::size_t i = 0; i < claims.size(); ++i) {
    // The tests are independent: a denied claim that does not balance enters both lists.
    if (unexplainedAmount(claims[i]) != 0) findings.unbalancedClaims.push_back(i);
    if (isDenied(claims[i])) findings.deniedClaims.push_back(i);
    if (isReversal(claims[i])) ++findings.reversals;
  }
  return findings;
}

void ReviewFindings::append(std::vector<PaymentFindings> later) {
  ReviewFindings counted;
  for (const PaymentFindings& payment : later) {
    if (payment.variance != 0) ++counted.withVariance;
    if (payment.repeats) ++counted.repeated;
    counted.unbalancedClaims += payment.unbalancedClaims.size();
    counted.deniedClaims += payment.deniedClaims.size();
    counted.reversals += payment.reversals;
  }
  // Moved only after the loop has read it; the other overload then adds the counts.
  counted.payments = std::move(later);
  append(std::move(counted));
}

void ReviewFindings::append(ReviewFindings later) {
  withVariance += later.withVariance;
  repeated += later.repeated;
  unbalancedClaims += later.unbalancedClaims;
  deniedClaims += later.deniedClaims;
  reversals += later.reversals;
  if (payments.empty()) {
    payments = std::move(later.payments);
  } else {
    // Moving the elements hands over their position lists instead of copying them.
    payments.insert(payments.end(), std::make_move_iterator(later.payments.begin()),
                    std::make_move_iterator(later.payments.end()));
  }
}

std::vector<PaymentFindings> checkPayments(const Remittances& batch, std::size_t start,
                                           PaymentRepeats& repeats) {
  std::vector<PaymentFindings> findings;
  findings.reserve(batch.size());
  // Room only for the payments that can repeat: a batch of a million
  // payments without traces would hold a table of nothing.
  std::size_t traced = 0;
  for (const Remittance& remittance : batch) if (!remittance.trace.empty()) ++traced;
  // An upper bound, since repeats are not added.
  repeats.reserve(repeats.size() + traced);
  for (std::size_t i = 0; i < batch.size(); ++i) {
    PaymentFindings payment = checkPayment(batch[i]);
    // Positions count untraced payments too, so start is the number of payments before the batch,
    // not repeats.size(). With start 100, the batch's fourth payment is at 103, titled "Payment
    // 104".
    payment.repeats = repeats.findOrAdd(batch[i], start + i);
    findings.push_back(std::move(payment));
  }
  return findings;
}

ReviewFindings checkReview(const Remittances& review) {
  PaymentRepeats repeats;
  ReviewFindings findings;
  // The findings hold positions rather than views, so they may outlive both the table and the
  // review.
  findings.append(checkPayments(review, 0, repeats));
  return findings;
}

std::string unbalancedClaimsText(std::size_t claims) {
  return std::to_string(claims) + " claim(s) do not balance";
}

std::string unbalancedClaimsLine(std::size_t claims, bool paymentBalances) {
  // "Balanced" above it speaks of the payment's sum, this of its claims.
  if (paymentBalances) return std::to_string(claims) + " claim(s) in this payment do not balance";
  return unbalancedClaimsText(claims);
}

std::string paymentTitle(std::string_view trace, std::size_t position, bool masked) {
  std::string title = "Payment " + std::to_string(position + 1);
  if (!masked && !trace.empty()) title += text({dot, trace});
  return title;
}

std::string samePaymentText(std::size_t earlier, bool midLine) {
  return (midLine ? "same" : "Same") + std::string(" payment as Payment ") + std::to_string(earlier + 1);
}

std::string reviewSummary(const ReviewFindings& findings) {
  std::string summary = std::to_string(findings.payments.size()) + " payment(s)";
  if (findings.withVariance != 0) summary += text({dot, std::to_string(findings.withVariance), " with a variance"});
  if (findings.repeated != 0) summary += text({dot, std::to_string(findings.repeated), " received twice"});
  if (findings.unbalancedClaims != 0) summary += text({dot, unbalancedClaimsText(findings.unbalancedClaims)});
  // any() tests the same three counts as the lines above, so "all balanced" never stands beside
  // one of them. Three payments with one denial read "3 payment(s) · all balanced · 1 claim(s)
  // denied".
  if (!findings.any()) summary += text({dot, "all balanced"});
  if (findings.deniedClaims != 0) summary += text({dot, deniedClaimsText(findings.deniedClaims)});
  if (findings.reversals != 0) summary += text({dot, reversalsText(findings.reversals)});
  return summary;
}

std::string deniedClaimsText(std::size_t claims) { return std::to_string(claims) + " claim(s) denied"; }

std::string reversalsText(std::size_t claims) { return std::to_string(claims) + " reversal(s)"; }

}  // namespace ERAReport
