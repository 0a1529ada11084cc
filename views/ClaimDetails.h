#pragma once

// The claim details section of the details column: one claim's lines, made
// item by item as a view asks for them, and the section of the selected row.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/ClaimRowIndex.h"
#include "parser/model/Remittance.h"
#include "report/Reconciliation.h"
#include "views/DetailItem.h"

/// The payment a claim belongs to, as the claim's details name it.
struct ClaimPayment {
  std::size_t position = 0;  // in the loaded payments
  Text trace;
  std::int64_t variance = 0;
  std::optional<std::size_t> repeats;  // the earlier payment it repeats
};

/// The claim details section of one claim, made item by item on demand: a
/// claim may carry millions of service lines and adjustments, and a view
/// makes only those in view.
class ClaimDetails {
public:
  /// No claim: no items.
  ClaimDetails() = default;
  /// The section of `claim`, which must stay alive and unchanged while this
  /// (or a copy) is used, in `payment`. Reads every service once.
  ClaimDetails(const Claim& claim, bool masked, ClaimPayment payment = {});

  /// Returns the same section with identifiers hidden or shown, without reading the services again.
  ClaimDetails withMasked(bool masked) const;

  std::size_t size() const { return size_; }
  /// Returns the position of the claim's payment; none without a claim.
  std::optional<std::size_t> paymentPosition() const {
    return claim_ ? std::optional<std::size_t>(payment_.position) : std::nullopt;
  }
  /// Returns item `index` (below size()).
  DetailItem at(std::size_t index) const;
  /// Returns item `index` without its text: what its height depends on.
  DetailItem shape(std::size_t index) const;

  /// How many items of each shape other than a plain body line come before an item.
  struct Shapes {
    std::size_t separators = 0;
    std::size_t headings = 0;  // headline
    std::size_t titles = 0;    // semibold subheadline

    friend bool operator==(const Shapes&, const Shapes&) = default;
  };
  /// Counts the shapes of the items before item `index` (at most size()), in
  /// logarithmic time: a view sizes millions of items it has not made from these.
  Shapes shapesBefore(std::size_t index) const;

private:
  // What an index stands for: a line kind and, for a service's lines, its service.
  enum class Part {
    separator,
    heading,
    payment,
    identity,
    billed,
    unexplained,
    adjustment,
    remark,
    title,
    billedPaid,
    date,
  };
  struct Located {
    Part part;
    const Service* service = nullptr;  // none for the claim's own lines
    std::size_t position = 0;          // in the adjustments or remarks
  };
  // Where the services start with identifiers shown, and what hiding them
  // takes away: one line of the claim and each service's date line.
  struct Index {
    std::unique_ptr<std::size_t[]> starts;  // index of each service's separator
    std::size_t services = 0;
    // Bit s % 64 of word s / 64 tells whether service s has a date line, and
    // each word has the count of those before it; both empty when none has one.
    std::vector<std::uint64_t> datedBits;
    std::vector<std::size_t> datedBefore;
    // Bit s % 64 of word s / 64 tells whether service s does not balance.
    std::vector<std::uint64_t> unexplainedBits;
    std::int64_t claimUnexplained = 0;
    std::size_t size = 0;  // items
    std::size_t datedCount = 0;
  };

  Located locate(std::size_t index) const;
  std::size_t headSize() const;
  bool serviceUnexplained(std::size_t service) const;
  std::size_t serviceStart(std::size_t service) const;
  /// Counts the services whose separator comes before item `index`.
  std::size_t servicesBefore(std::size_t index) const;

  const Claim* claim_ = nullptr;
  bool masked_ = false;
  ClaimPayment payment_;
  std::shared_ptr<const Index> index_;  // shared by both forms
  std::size_t size_ = 0;
};

/// Lists the claim details section of one claim, separator and heading first.
std::vector<DetailItem> claimDetailItems(const Claim& claim, bool masked, ClaimPayment payment = {});

/// The claim details of the selected row; empty when `selected` names no
/// row of `rows`, the rows of `transactions`. `findings` holds one entry per payment.
ClaimDetails selectedClaimDetails(const Remittances& transactions, const ClaimRowIndex& rows,
                                  const ERAReport::ReviewFindings& findings, std::optional<std::int64_t> selected,
                                  bool masked);
