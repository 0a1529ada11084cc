// The walk of a printed review: each payment's header, its claims, its
// totals, block by block onto the pages.

#include "paper/Layout.h"

#include <algorithm>

#include "paper/BlockMakers.h"
#include "paper/Pages.h"
#include "report/Reconciliation.h"

namespace Paper {

namespace {

LayoutEnd walk(const Remittances& remittances, const Scope& scope, const LayoutOptions& options, std::size_t total,
               const std::function<bool(Page&&)>* sink) {
  detail::Pager pager(options, total, sink);
  const bool review = scope.kind == Scope::Kind::review;
  const std::size_t first = review ? 0 : std::min(scope.remittance, remittances.size());
  const std::size_t last = review ? remittances.size() : std::min(scope.remittance + 1, remittances.size());
  const bool masked = options.masked;
  // A payment's repeat is its first match among the payments before it, as the panel finds it.
  ERAReport::PaymentRepeats repeats;
  if (scope.kind == Scope::Kind::payment) {
    for (std::size_t r = 0; r < first; ++r) repeats.findOrAdd(remittances[r], r);
  }
  for (std::size_t r = first; r < last && !pager.stopped(); ++r) {
    const Remittance& remittance = remittances[r];
    detail::RowContents contents(masked);
    contents.enterPayment(remittance, r);
    pager.startPayment(detail::pageHead(remittance, r, masked));
    detail::Block header = detail::paymentHeader(remittance, r, masked, contents);
    pager.place(header);
    if (scope.kind == Scope::Kind::claim) {
      if (scope.claim < remittance.claims.size()) {
        detail::Block claim = detail::claimBlock(remittance.claims[scope.claim], scope.claim, masked, contents);
        pager.place(claim);
      }
      continue;
    }
    for (std::size_t j = 0; j < remittance.claims.size() && !pager.stopped(); ++j) {
      detail::Block claim = detail::claimBlock(remittance.claims[j], j, masked, contents);
      pager.place(claim);
    }
    ERAReport::PaymentFindings findings = ERAReport::checkPayment(remittance);
    findings.repeats = repeats.findOrAdd(remittance, r);
    detail::Block totals = detail::paymentTotals(remittance, r, findings, contents);
    pager.place(totals);
  }
  return pager.finish();
}

}  // namespace

LayoutEnd layOut(const Remittances& remittances, const Scope& scope, const LayoutOptions& options,
                 std::size_t total, const std::function<bool(Page&&)>& sink) {
  return walk(remittances, scope, options, total, &sink);
}

std::size_t pageCount(const Remittances& remittances, const Scope& scope, const LayoutOptions& options) {
  return walk(remittances, scope, options, 0, nullptr).pages;
}

std::vector<Page> layOutPages(const Remittances& remittances, const Scope& scope, const LayoutOptions& options) {
  std::vector<Page> pages;
  layOut(remittances, scope, options, pageCount(remittances, scope, options), [&pages](Page&& page) {
    pages.push_back(std::move(page));
    return true;
  });
  return pages;
}

}  // namespace Paper
