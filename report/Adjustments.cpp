#include "report/Adjustments.h"

#include <algorithm>
#include <functional>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "report/ERAReport.h"

namespace ERAReport {
namespace {

/// Adds `cents` to `sum`; false when the sum would leave the range.
bool add(std::int64_t& sum, std::int64_t cents) { return !__builtin_add_overflow(sum, cents, &sum); }

struct PairHash {
  std::size_t operator()(const std::pair<std::string_view, std::string_view>& key) const noexcept {
    const std::size_t first = std::hash<std::string_view>{}(key.first);
    return first ^ (std::hash<std::string_view>{}(key.second) + 0x9E3779B97F4A7C15u + (first << 6) + (first >> 2));
  }
};

/// Largest amount first, then the codes in byte order.
void order(AdjustmentsByReason& table) {
  std::sort(table.reasons.begin(), table.reasons.end(), [](const ReasonTotal& a, const ReasonTotal& b) {
    return std::tie(b.cents, a.group, a.reason) < std::tie(a.cents, b.group, b.reason);
  });
  std::sort(table.providers.begin(), table.providers.end(),
            [](const ProviderReasonTotal& a, const ProviderReasonTotal& b) {
              return std::tie(b.cents, a.reason) < std::tie(a.cents, b.reason);
            });
}

/// The rows of one table by their codes, each with the last claim or
/// payment counted in it, so that one carrying a code twice counts once.
class Tally {
public:
  explicit Tally(bool redacted) : redacted_(redacted) {}

  /// An adjustment of claim number `claim` and, unless 0, of line number
  /// `line` (both counted from 1 over the review).
  bool adjustment(const Adjustment& a, std::size_t claim, std::size_t line) {
    Entry& entry = entryFor(code(a.group.view()), code(a.code.view()));
    if (entry.lastClaim != claim) {
      entry.lastClaim = claim;
      ++entry.row.claims;
    }
    if (line != 0 && entry.lastLine != line) {
      entry.lastLine = line;
      ++entry.row.lines;
    }
    return add(entry.row.cents, a.cents);
  }
  bool provider(const ProviderAdjustment& p, std::size_t payment) {
    const std::string_view reason = code(p.reason.view());
    auto [it, added] = providerIndex_.try_emplace(reason, providers_.size());
    if (added) {
      providers_.emplace_back();
      providers_.back().row.reason = std::string(reason);
    }
    ProviderEntry& entry = providers_[it->second];
    if (entry.lastPayment != payment) {
      entry.lastPayment = payment;
      ++entry.row.payments;
    }
    return add(entry.row.cents, p.cents);
  }

  AdjustmentsByReason table() && {
    AdjustmentsByReason result;
    result.reasons.reserve(entries_.size());
    for (Entry& entry : entries_) result.reasons.push_back(std::move(entry.row));
    result.providers.reserve(providers_.size());
    for (ProviderEntry& entry : providers_) result.providers.push_back(std::move(entry.row));
    order(result);
    return result;
  }

private:
  struct Entry {
    ReasonTotal row;
    std::size_t lastClaim = 0;  // 0: none yet
    std::size_t lastLine = 0;
  };
  struct ProviderEntry {
    ProviderReasonTotal row;
    std::size_t lastPayment = 0;
  };

  std::string_view code(std::string_view text) const { return redacted_ ? codeOrEmpty(text) : text; }

  Entry& entryFor(std::string_view group, std::string_view reason) {
    // Codes are short: most pairs are one word, found in a small flat table
    // without hashing or comparing texts.
    if (const std::uint64_t key = packed(group, reason)) {
      if (slots_.empty()) slots_.assign(64, Slot{});
      for (std::size_t at = slotOf(key);; at = (at + 1) & (slots_.size() - 1)) {
        Slot& slot = slots_[at];
        if (slot.key == key) return entries_[slot.index];
        if (slot.key != 0) continue;
        slot = Slot{key, addRow(group, reason)};
        const std::size_t index = slot.index;
        if (2 * ++packedCount_ > slots_.size()) grow();
        return entries_[index];
      }
    }
    auto [it, added] = index_.try_emplace({group, reason}, entries_.size());
    if (added) addRow(group, reason);
    return entries_[it->second];
  }

  std::size_t addRow(std::string_view group, std::string_view reason) {
    entries_.emplace_back();
    entries_.back().row.group = std::string(group);
    entries_.back().row.reason = std::string(reason);
    return entries_.size() - 1;
  }

  /// The pair in one word: both lengths in the low byte, a group of at most
  /// three bytes and a reason of at most four above it; 0 when longer.
  static std::uint64_t packed(std::string_view group, std::string_view reason) noexcept {
    if (group.size() > 3 || reason.size() > 4) return 0;
    std::uint64_t key = 1 + group.size() * 8 + reason.size();
    unsigned shift = 8;
    for (const char c : group) {
      key |= std::uint64_t{static_cast<unsigned char>(c)} << shift;
      shift += 8;
    }
    shift = 32;
    for (const char c : reason) {
      key |= std::uint64_t{static_cast<unsigned char>(c)} << shift;
      shift += 8;
    }
    return key;
  }
  std::size_t slotOf(std::uint64_t key) const noexcept {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> 40) & (slots_.size() - 1);
  }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.key == 0) continue;
      std::size_t at = slotOf(slot.key);
      while (slots_[at].key != 0) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = slot;
    }
  }

  struct Slot {
    std::uint64_t key = 0;  // 0: free
    std::size_t index = 0;
  };
  bool redacted_;
  std::vector<Slot> slots_;  // a power of two long, at most half full
  std::size_t packedCount_ = 0;
  // Longer codes; the keys view the review's texts, which outlive the tally.
  std::unordered_map<std::pair<std::string_view, std::string_view>, std::size_t, PairHash> index_;
  std::vector<Entry> entries_;
  std::unordered_map<std::string_view, std::size_t> providerIndex_;
  std::vector<ProviderEntry> providers_;
};

}  // namespace

std::optional<AdjustmentsByReason> adjustmentsByReason(const Remittances& review, bool redacted) {
  Tally tally(redacted);
  std::size_t claim = 0;
  std::size_t line = 0;
  std::size_t payment = 0;
  for (const Remittance& r : review) {
    ++payment;
    for (const Claim& c : r.claims) {
      ++claim;
      for (const Adjustment& a : c.adjustments)
        if (!tally.adjustment(a, claim, 0)) return std::nullopt;
      for (const Service& s : c.services) {
        ++line;
        for (const Adjustment& a : s.adjustments)
          if (!tally.adjustment(a, claim, line)) return std::nullopt;
      }
    }
    for (const ProviderAdjustment& p : r.providerAdjustments)
      if (!tally.provider(p, payment)) return std::nullopt;
  }
  return std::move(tally).table();
}

std::optional<AdjustmentsByReason> combined(const AdjustmentsByReason& earlier, const AdjustmentsByReason& later) {
  AdjustmentsByReason result = earlier;
  std::unordered_map<std::pair<std::string_view, std::string_view>, std::size_t, PairHash> index;
  for (std::size_t k = 0; k < result.reasons.size(); ++k)
    index.emplace(std::pair<std::string_view, std::string_view>{result.reasons[k].group, result.reasons[k].reason}, k);
  std::unordered_map<std::string_view, std::size_t> providerIndex;
  for (std::size_t k = 0; k < result.providers.size(); ++k) providerIndex.emplace(result.providers[k].reason, k);
  // Rows added below may move the strings the indexes view: add them after.
  std::vector<ReasonTotal> newReasons;
  for (const ReasonTotal& row : later.reasons) {
    const auto it = index.find({row.group, row.reason});
    if (it == index.end()) {
      newReasons.push_back(row);
      continue;
    }
    ReasonTotal& into = result.reasons[it->second];
    into.claims += row.claims;
    into.lines += row.lines;
    if (!add(into.cents, row.cents)) return std::nullopt;
  }
  std::vector<ProviderReasonTotal> newProviders;
  for (const ProviderReasonTotal& row : later.providers) {
    const auto it = providerIndex.find(row.reason);
    if (it == providerIndex.end()) {
      newProviders.push_back(row);
      continue;
    }
    ProviderReasonTotal& into = result.providers[it->second];
    into.payments += row.payments;
    if (!add(into.cents, row.cents)) return std::nullopt;
  }
  index.clear();
  providerIndex.clear();
  for (ReasonTotal& row : newReasons) result.reasons.push_back(std::move(row));
  for (ProviderReasonTotal& row : newProviders) result.providers.push_back(std::move(row));
  order(result);
  return result;
}

}  // namespace ERAReport
