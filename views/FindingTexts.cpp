/*
 * Turns the findings of the reconciliation into the short texts and marks that the window shows.
 * The titles and the payment line are built on one another, so a payment has the same name
 * wherever it appears. The marks are worked out first as plain values and put into words by
 * separate functions.
 */
#include "views/FindingTexts.h"

#include <algorithm>
#include <vector>

#include "views/Presentation.h"

namespace {

constexpr std::string_view dot = " \u00B7 ";

}  // namespace

// An empty trace and a hidden one both go on as an empty string, so the title is then the number
// alone.
std::string paymentTitle(const Text& trace, std::size_t position, bool masked) {
  // The trace as written, untrimmed; a long one is shortened as every text from a file is.
  return ERAReport::paymentTitle(masked || trace.empty() ? std::string() : displayText(trace), position, masked);
}

std::string paymentTitle(const Remittance& remittance, std::size_t position, bool masked) {
  return paymentTitle(remittance.trace, position, masked);
}

std::string claimPaymentLine(const Text& trace, std::size_t position, bool masked, std::int64_t variance,
                             std::optional<std::size_t> repeats) {
  std::string line = paymentTitle(trace, position, masked);
  line += dot;
  line += ERAReport::reconciliationStatus(variance);
  if (repeats) {
    line += dot;
    line += ERAReport::samePaymentText(*repeats);
  }
  return line;
}

ClaimMarks claimMarks(const ERAReport::ReviewFindings& findings, std::size_t payment, std::size_t claim) {
  // A payment without findings of its own gets no marks instead of a read past the end.
  if (payment >= findings.payments.size()) return {};
  const ERAReport::PaymentFindings& found = findings.payments[payment];
  ClaimMarks marks;
  // The search relies on unbalancedClaims being in ascending order; in an unsorted list a claim
  // could be missed.
  marks.unbalanced = std::binary_search(found.unbalancedClaims.begin(), found.unbalancedClaims.end(), claim);
  marks.paymentVariance = found.variance != 0;
  marks.paymentRepeat = found.repeats.has_value();
  return marks;
}

StatusMark statusMark(const Claim& claim) {
  // Asked first, so a claim that counts as both shows as denied.
  if (ERAReport::isDenied(claim)) return StatusMark::denied;
  if (ERAReport::isReversal(claim)) return StatusMark::reversal;
  return StatusMark::none;
}

std::string_view statusMarkText(StatusMark mark) {
  switch (mark) {
    case StatusMark::none: return {};
    case StatusMark::denied: return WindowText::denied;
    case StatusMark::reversal: return WindowText::reversal;
  }
  return {};
}

std::string claimMarksText(const ClaimMarks& marks) {
  std::string text;
  const auto add = [&text](std::string_view part) {
    // The separator goes only between parts: one mark gives its text alone, two give one dot.
    if (!text.empty()) text += dot;
    text += part;
  };
  if (marks.unbalanced) add(WindowText::doesNotBalance);
  if (marks.paymentVariance) add(WindowText::paymentHasVariance);
  if (marks.paymentRepeat) add(WindowText::paymentReceivedTwice);
  return text;
}
