#pragma once

// The report's rows in order, from any row. A remittance's rows come in
// stretches: its payment row, then for each claim the claim's own rows (the
// claim, its CARCs, its RARCs) and each service line's (the line, its CARCs,
// its RARCs), then its provider adjustments. A part of a large report starts
// and ends on any row, and each of its rows has the labels the whole walk
// gives it. What each row holds is RowContents.h's; the walk adds the lead
// that a run of rows shares (CsvLine.h) and, for a large payment, the sums
// the plan took on every core (CsvPlan.h).

#include <algorithm>  // lower_bound
#include <cstddef>
#include <string_view>
#include <utility>  // pair
#include <vector>

#include "parser/model/Remittance.h"
#include "report/CsvLine.h"
#include "report/RowContents.h"
#include "report/Thresholds.h"

namespace ERAReport::detail {

/// A place in the report's rows.
struct Position {
  std::size_t remittance = 0;
  std::size_t stretch = 0;  // 0 the payment row, 1 + j claim j, 1 + claims.size() the provider adjustments
  std::size_t line = 0;     // in a claim: 0 its own rows, 1 + k service line k
  std::size_t row = 0;      // rows of that stretch or line before this place
};

/// The rows of a claim or a service line but those of its service lines: its own, its CAS, its remarks.
inline std::size_t ownRows(const Claim& c) { return 1 + c.adjustments.size() + c.remarks().size(); }
inline std::size_t ownRows(const Service& s) { return 1 + s.adjustments.size() + s.remarks().size(); }

inline std::size_t rowsOf(const Claim& c) {
  std::size_t rows = ownRows(c);
  for (const Service& s : c.services) rows += ownRows(s);
  return rows;
}

/// A payment whose row sums so many records that the plan sums them on every core.
inline bool isLarge(const Remittance& r) {
  return r.claims.size() + r.providerAdjustments.size() >= thresholds::largePaymentRecords;
}

/// The totals of the large payments, by position.
using LargeTotals = std::vector<std::pair<std::size_t, PaymentTotals>>;

/// Walks the rows and hands each to a sink as a RowView.
class RowWalker {
public:
  /// `totals`, when given, holds those of every large payment.
  explicit RowWalker(bool masked, const LargeTotals* totals = nullptr) : rows_(masked), totals_(totals) {}

  /// Every row of the report.
  template <class Sink>
  void walk(const Remittances& remittances, Sink& sink) {
    counted_ = false;
    walkRemittances(remittances, Position{}, sink);
  }

  /// `count` rows from `from`, each with the labels the whole walk gives it.
  template <class Sink>
  void walkFrom(const Remittances& remittances, const Position& from, std::size_t count, Sink& sink) {
    counted_ = true;
    left_ = count;
    walkRemittances(remittances, from, sink);
  }

private:
  bool wanting() const { return !counted_ || left_ != 0; }

  /// Hands on one row; false once the walk has all the rows it was asked for.
  template <class Sink>
  bool emit(const RowView& row, Sink& sink) {
    sink(row);
    return !counted_ || --left_ != 0;
  }

  template <class Sink>
  void walkRemittances(const Remittances& remittances, const Position& from, Sink& sink) {
    for (std::size_t i = from.remittance; i < remittances.size() && wanting(); ++i) {
      walkRemittance(remittances[i], i, i == from.remittance ? from : Position{i}, sink);
    }
  }

  PaymentTotals totalsOf(const Remittance& r, std::size_t i) const {
    if (totals_ && isLarge(r)) {
      const auto at = std::lower_bound(totals_->begin(), totals_->end(), i,
                                       [](const auto& entry, std::size_t position) { return entry.first < position; });
      if (at != totals_->end() && at->first == i) return at->second;
    }
    return {r.claimPaid(), r.patientResponsibility(), r.providerAdjustment()};
  }

  /// Takes the rows of a list of `size` off `skip`; returns the index to start at.
  static std::size_t skipped(std::size_t& skip, std::size_t size) {
    const std::size_t n = std::min(skip, size);
    skip -= n;
    return n;
  }

  template <class Sink>
  bool walkRemittance(const Remittance& r, std::size_t i, const Position& from, Sink& sink) {
    rows_.enterPayment(r, i);
    claimLead_.start(2, r.claims.size());
    std::size_t stretch = from.stretch;
    if (stretch == 0) {
      if (!emit(rows_.payment(r, totalsOf(r, i)), sink)) return false;
      ++stretch;
    }
    for (; stretch <= r.claims.size(); ++stretch) {
      const bool first = stretch == from.stretch;
      if (!walkClaim(r.claims[stretch - 1], stretch - 1, first ? from.line : 0, first ? from.row : 0, sink)) {
        return false;
      }
    }
    return walkProviderAdjustments(r, stretch == from.stretch ? from.row : 0, sink);
  }

  /// Claim `j` from its line `line` (0 its own rows, 1 + k service line k),
  /// less the first `row` rows of that line.
  template <class Sink>
  bool walkClaim(const Claim& c, std::size_t j, std::size_t line, std::size_t row, Sink& sink) {
    rows_.enterClaim(c, j);
    if (line == 0) {
      std::size_t skip = row;
      if (skipped(skip, 1) == 0) {
        RowView claim = rows_.claim(c);
        if (!emit(claimLead_.onto(claim), sink)) return false;
      }
      if (!walkCodes(c.adjustments, skipped(skip, c.adjustments.size()), {}, sink)) return false;
      if (!walkCodes(c.remarks(), skipped(skip, c.remarks().size()), {}, sink)) return false;
    }

    const std::size_t firstLine = line == 0 ? 0 : line - 1;
    serviceLead_.start(3, c.services.size() - firstLine);
    for (std::size_t k = firstLine; k < c.services.size(); ++k) {
      const Service& s = c.services[k];
      std::size_t skip = line != 0 && k == firstLine ? row : 0;
      rows_.enterService(s);
      if (skipped(skip, 1) == 0) {
        RowView service = rows_.service(s);
        if (!emit(serviceLead_.onto(service), sink)) return false;
      }
      const std::string_view detail = rows_.serviceText();
      if (!walkCodes(s.adjustments, skipped(skip, s.adjustments.size()), detail, sink)) return false;
      if (!walkCodes(s.remarks(), skipped(skip, s.remarks().size()), detail, sink)) return false;
    }
    return true;
  }

  RowView codeRow(const Adjustment& a, std::string_view detail) { return rows_.adjustment(a, detail); }
  RowView codeRow(const Text& remark, std::string_view detail) { return rows_.remark(remark, detail); }

  /// The CARC or RARC rows of a claim or a line from its `first` entry;
  /// `detail` is the line's service text, empty for a claim's.
  template <class Entry, class Sink>
  bool walkCodes(const List<Entry>& entries, std::size_t first, std::string_view detail, Sink& sink) {
    if (first >= entries.size()) return true;
    codeLead_.start(textFields, entries.size() - first);
    for (std::size_t k = first; k < entries.size(); ++k) {
      RowView row = codeRow(entries[k], detail);
      if (!emit(codeLead_.onto(row), sink)) return false;
    }
    return true;
  }

  template <class Sink>
  bool walkProviderAdjustments(const Remittance& r, std::size_t first, Sink& sink) {
    if (first >= r.providerAdjustments.size()) return true;
    const std::size_t rows = r.providerAdjustments.size() - first;
    providerLead_.start(3, rows);
    // The pairs of one PLB share its date, and most have no reference:
    // such rows share all ten text fields.
    bool dated = false;
    std::string_view date;
    for (std::size_t k = first; k < r.providerAdjustments.size(); ++k) {
      RowView row = rows_.providerAdjustment(r.providerAdjustments[k]);
      if (rows >= 2 && row.detail.empty()) {
        if (!dated || row.date != date) {
          fullLead_.start(textFields, rows);
          date = row.date;
          dated = true;
        }
        fullLead_.onto(row);
      } else {
        providerLead_.onto(row);
      }
      if (!emit(row, sink)) return false;
    }
    return true;
  }

  RowContents rows_;
  const LargeTotals* totals_;
  SharedLead claimLead_;     // the claim rows' of the payment
  SharedLead serviceLead_;   // the service rows' of the claim
  SharedLead codeLead_;      // the CARC or RARC rows' of a claim or line
  SharedLead providerLead_;  // the provider adjustment rows'
  SharedLead fullLead_;      // of provider adjustment rows of one date without a reference
  bool counted_ = false;     // whether the walk stops after `left_` more rows
  std::size_t left_ = 0;     // rows still to hand on
};

}  // namespace ERAReport::detail
