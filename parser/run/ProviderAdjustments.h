#pragma once

// PLB: the provider adjustments of a set. Included once, by run/Run.cpp.

#include "parser/run/Run.h"

namespace ERAParser::detail {

inline void Run::onPLB() {
  const std::string separator = detail::separatorText(reader_.componentSeparator());
  const std::int64_t segment = number();
  // Pairs start at PLB03, so a PLB of fewer than four entries adds nothing.
  const std::string_view entries = longEntries(3);
  // Kept with the first pair that adds a record; before the threads start
  // when several read the pairs, since they only read it.
  Sparse<ProviderAdjustmentSource> source;
  bool kept = false;
  auto keepSource = [&] {
    ProviderAdjustmentSource common{text(1), date(at(2))};
    source = store_->keepSparse(common);
    kept = true;
  };
  if (!entries.empty()) keepSource();
  using Pair = std::array<std::string_view, 2>;
  addEntries<2>(providers_, 3, entries, minimalPair,
                [&](const Pair& pair, TextStore& store) -> std::optional<ProviderAdjustment> {
                  const auto& [identifier, amount] = pair;
                  if (identifier.empty() && amount.empty()) return std::nullopt;
                  const std::size_t split = identifier.find(separator);
                  const std::string_view reason = identifier.substr(0, split);
                  if (reason.empty()) fail(segment, "PLB requires a reason code.");
                  // The reference keeps the later separators: WO:123:AB gives 123:AB.
                  const std::string_view reference =
                      split == std::string_view::npos ? std::string_view{} : identifier.substr(split + separator.size());
                  const std::int64_t cents = amountOf(amount, segment);
                  if (!kept) keepSource();
                  return ProviderAdjustment{store.slice(reason), store.slice(reference), cents, source};
                });
  // A PLB ends the claim, also when it added nothing.
  endClaim();
}

}  // namespace ERAParser::detail
