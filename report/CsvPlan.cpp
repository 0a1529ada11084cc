// The plan of the parts: counted on this thread for a small report; for a
// large one, in three passes on every core (the units a thread counts, their
// rows and sums, where the parts start in each), so that no thread reads
// every record before the first part can start.

#include "report/CsvPlan.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <utility>  // move

#include "report/Thresholds.h"

namespace ERAReport::detail {
namespace {

using thresholds::planBlockRemittances;
using thresholds::planSliceRecords;

/// Cuts the report into parts of `rowsPerPart` rows, the last one shorter,
/// from the counts alone, on this thread.
std::vector<Part> partsOf(const Remittances& remittances, std::size_t rowsPerPart) {
  std::vector<Part> parts;
  // The `count` rows of one stretch or line from `at`: a part starts at each
  // rowsPerPart-th row of the report, wherever it falls.
  auto take = [&parts, rowsPerPart](Position at, std::size_t count) {
    while (count != 0) {
      if (parts.empty() || parts.back().rows == rowsPerPart) parts.push_back(Part{at, 0});
      const std::size_t n = std::min(count, rowsPerPart - parts.back().rows);
      parts.back().rows += n;
      at.row += n;
      count -= n;
    }
  };
  for (std::size_t i = 0; i < remittances.size(); ++i) {
    const Remittance& r = remittances[i];
    take(Position{i, 0, 0, 0}, 1);
    for (std::size_t j = 0; j < r.claims.size(); ++j) {
      const Claim& c = r.claims[j];
      take(Position{i, 1 + j, 0, 0}, ownRows(c));
      for (std::size_t k = 0; k < c.services.size(); ++k) take(Position{i, 1 + j, 1 + k, 0}, ownRows(c.services[k]));
    }
    take(Position{i, 1 + r.claims.size(), 0, 0}, r.providerAdjustments.size());
  }
  return parts;
}

/// A stretch of the report that one thread counts and cuts: a run of
/// remittances whose payment rows are not large, or a slice of the claims or
/// of the provider adjustments of one large payment or payment with a long
/// claim (the first claim slice with its payment row), or a slice of the
/// service lines of a long claim (the first with the claim's own rows).
struct Unit {
  std::size_t remittance = 0;
  std::size_t end = 0;  // a run: one past its last remittance; a slice: its last record + 1
  std::size_t from = 0; // a slice: its first claim, provider adjustment or service line
  std::size_t claim = 0;  // a slice of service lines: their claim
  enum class Kind { run, claims, providers, services } kind = Kind::run;
  std::size_t rows = 0;
  std::size_t firstRow = 0;  // in the whole report
  PaymentTotals sums;
  std::vector<Position> starts;  // of the parts that start in it
  std::size_t lastStart = 0;     // the report row of the last of them
};

/// A claim of so many service lines that counting them is work for every core.
bool isLong(const Claim& c) { return c.services.size() >= planSliceRecords; }

/// A payment that is not large but holds a long claim.
bool holdsLongClaim(const Remittance& r) {
  return !isLarge(r) && std::any_of(r.claims.begin(), r.claims.end(), isLong);
}

/// Calls task(0) .. task(count - 1) on up to `workers` threads, this one among them.
template <class Task>
void onThreads(unsigned workers, std::size_t count, const Task& task) {
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t k; (k = next.fetch_add(1)) < count;) task(k);
  };
  std::vector<std::thread> threads;
  for (unsigned k = 1; k < workers && k < count; ++k) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the threads that started do the work
    }
  }
  work();
  for (std::thread& t : threads) t.join();
}

/// partsOf, and the totals of the large payments, on `workers` threads, for
/// a report of many remittances or a large payment: one thread reading every
/// record before the first part can start would hold all the others up.
Plan planOnCores(const Remittances& remittances, std::size_t rowsPerPart, unsigned workers) {
  // Runs of remittances between the large ones, with their rows; each large
  // one as its slices, and one with a long claim as slices of its claims
  // around the slices of that claim's lines.
  const std::size_t blocks = (remittances.size() + planBlockRemittances - 1) / planBlockRemittances;
  std::vector<std::vector<Unit>> found(blocks);
  onThreads(workers, blocks, [&](std::size_t b) {
    const std::size_t end = std::min(remittances.size(), (b + 1) * planBlockRemittances);
    for (std::size_t i = b * planBlockRemittances; i < end; ++i) {
      const Remittance& r = remittances[i];
      const bool withLongClaim = holdsLongClaim(r);
      if (!isLarge(r) && !withLongClaim) {
        if (found[b].empty() || found[b].back().kind != Unit::Kind::run || found[b].back().end != i) {
          Unit& run = found[b].emplace_back();
          run.remittance = i;
          run.end = i;
        }
        Unit& run = found[b].back();
        run.rows += 1 + r.providerAdjustments.size();
        for (const Claim& c : r.claims) run.rows += rowsOf(c);
        run.end = i + 1;
        continue;
      }
      auto claims = [&](std::size_t from, std::size_t to) {
        Unit& slice = found[b].emplace_back();
        slice.kind = Unit::Kind::claims;
        slice.remittance = i;
        slice.from = from;
        slice.end = to;
      };
      if (withLongClaim) {
        // Fewer than largePaymentRecords claims: the long ones are found here.
        std::size_t from = 0;
        for (std::size_t j = 0; j < r.claims.size(); ++j) {
          if (!isLong(r.claims[j])) continue;
          if (from == 0 || from < j) claims(from, j);
          for (std::size_t k = 0; k < r.claims[j].services.size(); k += planSliceRecords) {
            Unit& slice = found[b].emplace_back();
            slice.kind = Unit::Kind::services;
            slice.remittance = i;
            slice.claim = j;
            slice.from = k;
            slice.end = std::min(r.claims[j].services.size(), k + planSliceRecords);
          }
          from = j + 1;
        }
        if (from < r.claims.size()) claims(from, r.claims.size());
      } else {
        // Claims from 0, so the payment row has a slice even without claims.
        for (std::size_t j = 0; j == 0 || j < r.claims.size(); j += planSliceRecords)
          claims(j, std::min(r.claims.size(), j + planSliceRecords));
      }
      for (std::size_t j = 0; j < r.providerAdjustments.size(); j += planSliceRecords) {
        Unit& slice = found[b].emplace_back();
        slice.kind = Unit::Kind::providers;
        slice.remittance = i;
        slice.from = j;
        slice.end = std::min(r.providerAdjustments.size(), j + planSliceRecords);
      }
    }
  });
  std::vector<Unit> units;
  for (std::vector<Unit>& block : found)
    for (Unit& unit : block) units.push_back(std::move(unit));
  found.clear();

  // The rows and sums of the slices.
  onThreads(workers, units.size(), [&](std::size_t u) {
    Unit& unit = units[u];
    const Remittance& r = remittances[unit.remittance];
    if (unit.kind == Unit::Kind::claims) {
      unit.rows = unit.from == 0 ? 1 : 0;
      for (std::size_t j = unit.from; j < unit.end; ++j) {
        const Claim& c = r.claims[j];
        unit.rows += rowsOf(c);
        unit.sums.claimPaid += c.paid;
        unit.sums.patientShare += c.patientResponsibility().value_or(0);
      }
    } else if (unit.kind == Unit::Kind::providers) {
      unit.rows = unit.end - unit.from;
      for (std::size_t j = unit.from; j < unit.end; ++j) unit.sums.providerAdjustment += r.providerAdjustments[j].cents;
    } else if (unit.kind == Unit::Kind::services) {
      // Its payment is not large: it has no totals to sum.
      const Claim& c = r.claims[unit.claim];
      unit.rows = unit.from == 0 ? ownRows(c) : 0;
      for (std::size_t k = unit.from; k < unit.end; ++k) unit.rows += ownRows(c.services[k]);
    }
  });
  Plan plan;
  std::size_t total = 0;
  for (Unit& unit : units) {
    unit.firstRow = total;
    total += unit.rows;
    if (unit.kind == Unit::Kind::run || !isLarge(remittances[unit.remittance])) continue;
    // The sums cannot overflow (see Remittance), so their order does not matter.
    if (plan.totals.empty() || plan.totals.back().first != unit.remittance) plan.totals.emplace_back(unit.remittance, PaymentTotals{});
    PaymentTotals& sums = plan.totals.back().second;
    sums.claimPaid += unit.sums.claimPaid;
    sums.patientShare += unit.sums.patientShare;
    sums.providerAdjustment += unit.sums.providerAdjustment;
  }

  // Where the parts start: at every rowsPerPart-th row of the report.
  onThreads(workers, units.size(), [&](std::size_t u) {
    Unit& unit = units[u];
    std::size_t row = unit.firstRow;
    auto take = [&](Position at, std::size_t count) {
      // Rows from `row` to the next start, counted so that nothing wraps
      // however many rows a part has.
      const std::size_t past = row % rowsPerPart;
      for (std::size_t offset = past == 0 ? 0 : rowsPerPart - past; offset < count; offset += rowsPerPart) {
        Position place = at;
        place.row += offset;
        unit.starts.push_back(place);
        unit.lastStart = row + offset;
        if (count - offset <= rowsPerPart) break;
      }
      row += count;
    };
    auto takeClaim = [&](std::size_t i, std::size_t j, const Claim& c) {
      take(Position{i, 1 + j, 0, 0}, ownRows(c));
      for (std::size_t k = 0; k < c.services.size(); ++k) take(Position{i, 1 + j, 1 + k, 0}, ownRows(c.services[k]));
    };
    if (unit.kind == Unit::Kind::run) {
      for (std::size_t i = unit.remittance; i < unit.end; ++i) {
        const Remittance& r = remittances[i];
        take(Position{i, 0, 0, 0}, 1);
        for (std::size_t j = 0; j < r.claims.size(); ++j) takeClaim(i, j, r.claims[j]);
        take(Position{i, 1 + r.claims.size(), 0, 0}, r.providerAdjustments.size());
      }
      return;
    }
    const Remittance& r = remittances[unit.remittance];
    if (unit.kind == Unit::Kind::providers) {
      take(Position{unit.remittance, 1 + r.claims.size(), 0, unit.from}, unit.end - unit.from);
      return;
    }
    if (unit.kind == Unit::Kind::services) {
      const Claim& c = r.claims[unit.claim];
      if (unit.from == 0) take(Position{unit.remittance, 1 + unit.claim, 0, 0}, ownRows(c));
      for (std::size_t k = unit.from; k < unit.end; ++k)
        take(Position{unit.remittance, 1 + unit.claim, 1 + k, 0}, ownRows(c.services[k]));
      return;
    }
    if (unit.from == 0) take(Position{unit.remittance, 0, 0, 0}, 1);
    for (std::size_t j = unit.from; j < unit.end; ++j) takeClaim(unit.remittance, j, r.claims[j]);
  });
  std::size_t lastStart = 0;
  for (const Unit& unit : units) {
    for (const Position& start : unit.starts) plan.parts.push_back(Part{start, rowsPerPart});
    if (!unit.starts.empty()) lastStart = unit.lastStart;
  }
  if (!plan.parts.empty()) plan.parts.back().rows = total - lastStart;
  return plan;
}

}  // namespace

Plan planOf(const Remittances& remittances, RowParts cut, unsigned cores) {
  Plan plan;
  if (cut.onCallingThread()) return plan;
  // A report of few remittances, no large payment and no long claim is cut
  // on this thread; any other is cut, and its large payments summed, on
  // every core.
  if (cores > 1 && (remittances.size() > planBlockRemittances ||
                    std::any_of(remittances.begin(), remittances.end(),
                                [](const Remittance& r) { return isLarge(r) || holdsLongClaim(r); }))) {
    return planOnCores(remittances, cut.rows(), cores);
  }
  plan.parts = partsOf(remittances, cut.rows());
  return plan;
}

}  // namespace ERAReport::detail
