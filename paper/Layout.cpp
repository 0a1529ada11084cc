// The walk of a printed review: each payment's header, its claims, its
// totals, block by block onto the pages.

#include "paper/Layout.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "paper/BlockMakers.h"
#include "paper/Pages.h"
#include "report/Reconciliation.h"

namespace Paper {

namespace {

// The payments to walk, as a half-open range of indexes. Both ends are held to the list's size, so
// an index past it gives an empty range: of 3 payments, index 1 gives {1, 2} and index 5 gives {3,
// 3}.
std::pair<std::size_t, std::size_t> paymentsOf(const Remittances& remittances, const Scope& scope) {
  if (scope.kind == Scope::Kind::review) return {0, remittances.size()};
  return {std::min(scope.remittance, remittances.size()), std::min(scope.remittance + 1, remittances.size())};
}

// `r` must be within the list; both callers see to that. The RowContents is made anew for each
// payment and enters it before the header or a claim takes rows from it.
void placePayment(const Remittances& remittances, const Scope& scope, bool masked, std::size_t r,
                  std::optional<std::size_t> repeats, detail::Pager& pager) {
  const Remittance& remittance = remittances[r];
  detail::RowContents contents(masked);
  contents.enterPayment(remittance, r);
  pager.startPayment(detail::pageHead(remittance, r, masked));
  detail::Block header = detail::paymentHeader(remittance, r, masked, contents);
  pager.place(header);
  if (scope.kind == Scope::Kind::claim) {
    // A claim index past the end leaves the payment's header alone on paper; a claim's scope
    // prints no totals either way.
    if (scope.claim < remittance.claims.size()) {
      detail::Block claim = detail::claimBlock(remittance.claims[scope.claim], scope.claim, masked, contents);
      pager.place(claim);
    }
    return;
  }
  for (std::size_t j = 0; j < remittance.claims.size() && !pager.stopped(); ++j) {
    // The block makes its rows during place(), from this claim and the shared `contents`, which
    // claimBlock has just moved on to claim `j`. So each block is placed before the next is made.
    detail::Block claim = detail::claimBlock(remittance.claims[j], j, masked, contents);
    pager.place(claim);
  }
  // checkPayment sees this payment alone; the earlier one it repeats was found across the list by
  // layoutParts.
  ERAReport::PaymentFindings findings = ERAReport::checkPayment(remittance);
  findings.repeats = repeats;
  detail::Block totals = detail::paymentTotals(remittance, r, findings, contents);
  pager.place(totals);
}

LayoutEnd walk(const Remittances& remittances, const Scope& scope, const LayoutOptions& options, std::size_t total,
               const std::function<bool(Page&&)>* sink) {
  // One Pager takes every part, so page numbers run on by themselves and pagesBefore goes unread
  // here.
  detail::Pager pager(options, total, sink);
  for (const LayoutPart& part : layoutParts(remittances, scope)) {
    if (pager.stopped()) break;
    placePayment(remittances, scope, options.masked, part.remittance, part.repeats, pager);
  }
  return pager.finish();
}

LayoutEnd walkPart(const Remittances& remittances, const Scope& scope, const LayoutOptions& options,
                   const LayoutPart& part, std::size_t total, const std::function<bool(Page&&)>* sink) {
  // With pagesBefore 7 the first page is numbered 8, yet the count returned leaves those 7 out.
  detail::Pager pager(options, total, sink, part.pagesBefore);
  if (part.remittance < remittances.size())
    placePayment(remittances, scope, options.masked, part.remittance, part.repeats, pager);
  return pager.finish();
}

}  // namespace

std::vector<LayoutPart> layoutParts(const Remittances& remittances, const Scope& scope) {
  const auto [first, last] = paymentsOf(remittances, scope);
  std::vector<LayoutPart> parts;
  parts.reserve(last - first);
  // A payment's repeat is its first match among the payments before it, as the panel finds it.
  ERAReport::PaymentRepeats repeats;
  // A review meets the earlier payments in the loop below; a single payment must have them added
  // first or its repeat would be missed. A claim skips this, as it prints no totals.
  if (scope.kind == Scope::Kind::payment) {
    for (std::size_t r = 0; r < first; ++r) repeats.findOrAdd(remittances[r], r);
  }
  for (std::size_t r = first; r < last; ++r) {
    LayoutPart part;
    part.remittance = r;
    part.repeats = repeats.findOrAdd(remittances[r], r);
    parts.push_back(part);
  }
  return parts;
}

LayoutEnd layOut(const Remittances& remittances, const Scope& scope, const LayoutOptions& options,
                 const LayoutPart& part, std::size_t total, const std::function<bool(Page&&)>& sink) {
  return walkPart(remittances, scope, options, part, total, &sink);
}

std::size_t pageCount(const Remittances& remittances, const Scope& scope, const LayoutOptions& options,
                      const LayoutPart& part) {
  return walkPart(remittances, scope, options, part, 0, nullptr).pages;
}

LayoutEnd layOut(const Remittances& remittances, const Scope& scope, const LayoutOptions& options,
                 std::size_t total, const std::function<bool(Page&&)>& sink) {
  return walk(remittances, scope, options, total, &sink);
}

std::size_t pageCount(const Remittances& remittances, const Scope& scope, const LayoutOptions& options) {
  return walk(remittances, scope, options, 0, nullptr).pages;
}

std::vector<Page> layOutPages(const Remittances& remittances, const Scope& scope, const LayoutOptions& options) {
  std::vector<Page> pages;
  // Lays the scope out twice, since the count must be known before the first page is made.
  layOut(remittances, scope, options, pageCount(remittances, scope, options), [&pages](Page&& page) {
    pages.push_back(std::move(page));
    return true;
  });
  return pages;
}

}  // namespace Paper
