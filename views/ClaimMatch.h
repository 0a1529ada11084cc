#pragma once

// When a claim matches what Find was given. Plain C++, read by the search
// on any thread: a query is made once per key and then only read.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/model/Remittance.h"

/// Returns the cents an amount text stands for: digits with up to two
/// decimals, a "$" and a "-" before them in either order ("180", "180.5",
/// "$180.00", "$-14.25", "-$14.25"); nothing for any other text.
std::optional<std::int64_t> amountInCents(std::string_view text);

/// What Find looks for. The text, without its surrounding white space, is
/// compared ignoring case (of the letters of Latin, Greek and Cyrillic
/// scripts) with the claim's texts; when it reads as an amount, it also
/// equals an amount of the claim. With identifiers hidden only what the
/// window shows counts: the labels that stand for the identifiers ("Claim
/// N", "Hidden", "Payment N") and the amounts.
class ClaimQuery {
public:
  /// Matches nothing.
  ClaimQuery() = default;
  ClaimQuery(std::string_view text, bool masked);

  /// True when nothing is left of the text to look for; nothing matches then.
  bool empty() const { return ascii_.empty() && folded_.empty(); }
  bool masked() const { return masked_; }

  /// Tells whether every claim of the payment at `position` (from 0) of the
  /// review matches for its payment: by its trace or, with identifiers
  /// hidden, its label "Payment N".
  bool paymentMatches(const Remittance& payment, std::size_t position) const;
  /// Tells whether the claim of row `row` (from 0) matches by its own texts and amounts.
  bool claimMatches(const Claim& claim, std::size_t row) const;
  /// Tells whether the text is part of `field`, ignoring case.
  bool isIn(std::string_view field) const;

private:
  bool numberedLabelMatches(std::string_view label, std::size_t number) const;

  std::string ascii_;            // the folded text when it is all ASCII
  std::vector<char32_t> folded_;  // otherwise its folded code points
  std::optional<std::int64_t> cents_;
  bool masked_ = false;
  bool hiddenMatches_ = false;  // the Patient column's "Hidden" holds the text
};

/// Returns what the find bar says of the matches: "No claim matches", or
/// "3 of 17 claims" with the selected claim the third of them, or "17
/// claims" when the selected claim is none of them.
std::string findCountText(std::size_t count, std::optional<std::size_t> position);
