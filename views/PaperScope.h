#pragma once

// What "Print…" and "Export PDF…" put on paper: the selected claim, its
// payment or every payment of the review, and which of them can be chosen.

#include <optional>
#include <string_view>

#include "app/ClaimRowIndex.h"
#include "paper/Paper.h"

/// One answer to "what to put on paper".
enum class PaperChoice { claim, payment, review };

/// The choices the question offers now, and the one chosen at first.
struct PaperChoices {
  bool claim = false;    // a claim is selected
  bool payment = false;  // so is its payment
  PaperChoice preferred = PaperChoice::review;

  friend bool operator==(const PaperChoices&, const PaperChoices&) = default;
};

namespace WindowText {
inline constexpr std::string_view printCommand = "Print\u2026";
inline constexpr std::string_view exportPdfCommand = "Export PDF\u2026";
inline constexpr std::string_view paperClaim = "The selected claim";
inline constexpr std::string_view paperPayment = "The selected claim's payment";
inline constexpr std::string_view paperReview = "Every payment of the review";
}  // namespace WindowText

/// The choices for the selected claim at `selected` (none when no claim is
/// selected): its payment first, else only the review.
PaperChoices paperChoices(const std::optional<ClaimPosition>& selected);

/// What `choice` puts on paper for the claim at `selected`; the review when
/// the choice needs a claim and none is selected.
Paper::Scope paperScope(PaperChoice choice, const std::optional<ClaimPosition>& selected);
