#include "report/WorkbookParts.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "report/CsvPlan.h"
#include "report/RowWalker.h"
#include "report/Rows.h"
#include "report/Thresholds.h"
#include "report/WorkbookSheets.h"
#include "report/WorkbookZip.h"

namespace ERAReport::detail {
namespace {

// Parts formatted and waiting for this thread, per worker: a worker the
// system puts aside for a while holds up the parts after its own.
constexpr std::size_t partsWaitingPerWorker = 2;

// A part's rows: a quarter of the CSV's, as a row's XML is about four times
// its CSV line, so that what is in flight weighs about the same.
constexpr std::size_t rowsPerPart = thresholds::defaultRowsPerPart / 4;

/// Formats and deflates the parts a worker takes, with its own buffers.
class PartFormatter {
public:
  PartFormatter(const Remittances& remittances, bool masked, const Plan& plan, std::size_t rowsPerSheet,
                PieceDeflater& deflater)
      : remittances_(remittances), masked_(masked), plan_(plan), rowsPerSheet_(rowsPerSheet), piece_(deflater) {}

  /// Part `part`, whose first row is row `first` of the report.
  PartPieces format(const Part& part, std::size_t first) {
    PartPieces out;
    out.rows = part.rows;
    std::size_t sheet = first / rowsPerSheet_;
    std::size_t onSheet = first % rowsPerSheet_;
    std::optional<CellWriter> cells;
    const auto startPiece = [&] {
      out.pieces.emplace_back().sheet = sheet;
      cells.emplace(piece_.xml());
    };
    const auto endPiece = [&] {
      SheetPiece& piece = out.pieces.back();
      if (!piece_.end(piece.deflated, piece.size, piece.crc)) out.failed = true;
      piece.widths = cells->widths();
    };
    startPiece();
    auto add = [&](const RowView& row) {
      if (out.textTooLong) return;
      if (onSheet == rowsPerSheet_) {
        endPiece();
        ++sheet;
        onSheet = 0;
        startPiece();
      }
      cells->startRow(onSheet + 2);  // below the header, counted from 1
      if (!addReportRow(*cells, row)) out.textTooLong = true;
      cells->endRow();
      ++onSheet;
      ++out.pieces.back().rows;
      piece_.spill();
    };
    RowWalker(masked_, &plan_.totals).walkFrom(remittances_, part.from, part.rows, add);
    endPiece();
    return out;
  }

private:
  const Remittances& remittances_;
  bool masked_;
  const Plan& plan_;
  std::size_t rowsPerSheet_;
  StreamPiece piece_;
};

/// The parts in flight: a slot each, taken by the workers in report order
/// and emptied by the caller in the same order.
class Window {
public:
  Window(std::size_t parts, std::size_t slots) : parts_(parts), slots_(slots) {}

  /// The next part to format, or nothing once all are taken or the caller stopped.
  std::optional<std::size_t> claim() {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return stopped_ || claimed_ >= parts_ || claimed_ < handed_ + slots_.size(); });
    if (stopped_ || claimed_ >= parts_) return std::nullopt;
    return claimed_++;
  }

  void put(std::size_t part, PartPieces pieces, std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    Slot& slot = slots_[part % slots_.size()];
    slot.pieces = std::move(pieces);
    slot.error = error;
    slot.full = true;
    ready_.notify_all();
  }

  /// Waits for part `part`; rethrows what its worker threw.
  PartPieces take(std::size_t part) {
    std::unique_lock lock(mutex_);
    Slot& slot = slots_[part % slots_.size()];
    ready_.wait(lock, [&] { return slot.full; });
    slot.full = false;
    ++handed_;
    room_.notify_all();
    if (slot.error) std::rethrow_exception(slot.error);
    return std::move(slot.pieces);
  }

  void stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    room_.notify_all();
  }

private:
  struct Slot {
    PartPieces pieces;
    std::exception_ptr error;
    bool full = false;
  };

  std::mutex mutex_;
  std::condition_variable room_;
  std::condition_variable ready_;
  std::size_t parts_;
  std::size_t claimed_ = 0;
  std::size_t handed_ = 0;
  bool stopped_ = false;
  std::vector<Slot> slots_;
};

}  // namespace

void formatSheetParts(const Remittances& remittances, bool masked, std::size_t rowsPerSheet, PieceDeflater& here,
                      const std::function<bool(PartPieces& part)>& take, std::size_t rowsPerWorker) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  Plan plan = planOf(remittances, RowParts::of(rowsPerPart), cores);
  if (plan.parts.empty()) {
    const std::size_t all = rowCount(remittances);
    if (all > 0) plan.parts.push_back(Part{Position{}, all});
  }
  std::vector<std::size_t> firsts;
  firsts.reserve(plan.parts.size());
  std::size_t rows = 0;
  for (const Part& part : plan.parts) {
    firsts.push_back(rows);
    rows += part.rows;
  }

  const auto workers = static_cast<unsigned>(std::min({std::size_t{cores}, rows / std::max<std::size_t>(rowsPerWorker, 1) + 1, plan.parts.size()}));
  if (workers <= 1) {
    PartFormatter formatter(remittances, masked, plan, rowsPerSheet, here);
    for (std::size_t k = 0; k < plan.parts.size(); ++k) {
      PartPieces part = formatter.format(plan.parts[k], firsts[k]);
      if (!take(part)) return;
    }
    return;
  }

  // What is in flight is the memory the workers take beside the model.
  Window window(plan.parts.size(), std::size_t{workers} * (1 + partsWaitingPerWorker));
  {
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    for (unsigned w = 0; w < workers; ++w) {
      threads.emplace_back([&] {
        PieceDeflater deflater;
        PartFormatter formatter(remittances, masked, plan, rowsPerSheet, deflater);
        while (const std::optional<std::size_t> k = window.claim()) {
          try {
            window.put(*k, formatter.format(plan.parts[*k], firsts[*k]), nullptr);
          } catch (...) {
            window.put(*k, PartPieces{}, std::current_exception());
          }
        }
      });
    }
    // The workers are stopped and joined before an error leaves.
    struct StopOnExit {
      Window& window;
      ~StopOnExit() { window.stop(); }
    } stopOnExit{window};
    for (std::size_t k = 0; k < plan.parts.size(); ++k) {
      PartPieces part = window.take(k);
      if (!take(part)) break;
    }
    window.stop();
  }
}

}  // namespace ERAReport::detail
