#pragma once

// CAS: the adjustments of a claim or of its open service line. Included
// once, by run/Run.cpp.

#include "parser/run/Run.h"

namespace ERAParser::detail {

inline void Run::onCAS() {
  if (!claimIndex_) fail(number(), "CAS requires a claim.");
  if (at(1).empty()) fail(number(), "CAS requires a group code.");
  const Text group = text(1);
  const std::int64_t segment = number();
  // Triples run to the end of the segment, however many there are.
  using Triple = std::array<std::string_view, 3>;
  addEntries<3>(adjustments_, 2, longEntries(2), minimalPair,
                [&](const Triple& triple, TextStore& store) -> std::optional<Adjustment> {
                  const auto& [reason, amount, quantity] = triple;
                  if (reason.empty()) {
                    if (!amount.empty() || !quantity.empty()) fail(segment, "CAS requires a reason code.");
                    return std::nullopt;
                  }
                  const std::int64_t cents = amountOf(amount, segment);
                  const Quantity q = store.keepQuantity(quantityOf(quantity, segment));
                  return Adjustment{group, store.slice(reason), cents, q};
                });
}

}  // namespace ERAParser::detail
