#include "cli/StreamedReport.h"

#include <algorithm>
#include <utility>

#include "report/ERAReport.h"
#include "report/Thresholds.h"

namespace cli {
namespace {

using ERAReport::thresholds::claimsFormattedAlone;
using ERAReport::thresholds::commandLinePieceSize;
using ERAReport::thresholds::commandLineRowsPerPart;
using ERAReport::thresholds::formattedAlonePieceSize;
using ERAReport::thresholds::reservedBytesPerRow;

/// Whether the rows of `remittances` are the same wherever they stand in the
/// report: a row depends on its payment's position only through the
/// payment's label, which is its trace when it has one.
bool rowsAnywhere(const Remittances& remittances) {
  return std::all_of(remittances.begin(), remittances.end(), [](const Remittance& r) {
    return ERAReport::paymentLabel(r, 0, false) == ERAReport::paymentLabel(r, 1, false);
  });
}

/// Copies of `remittances`, the first at position `first` of the report,
/// each with its label as its trace, so that their rows are those of their
/// positions wherever they stand; the labels are kept in `labels`.
Remittances labelled(const Remittances& remittances, std::size_t first, std::string& labels) {
  std::vector<std::size_t> ends;
  for (std::size_t k = 0; k < remittances.size(); ++k) {
    labels += ERAReport::paymentLabel(remittances[k], first + k, false);
    ends.push_back(labels.size());
  }
  Remittances copies = remittances;
  std::size_t begin = 0;
  for (std::size_t k = 0; k < copies.size(); ++k) {
    // Views into `labels`, complete by now, so never moved.
    copies[k].trace = Text(std::string_view(labels).substr(begin, ends[k] - begin));
    begin = ends[k];
  }
  return copies;
}

}  // namespace

StreamedReport::StreamedReport(std::optional<std::string> output, InterruptCleanup* interrupts)
    : output_(std::move(output)), interrupts_(interrupts), prefix_(ERAReport::csv({}, false)) {}

IntakeStream StreamedReport::stream() {
  IntakeStream stream;
  stream.prepare = [this](const Remittances& remittances, std::string& bytes) {
    // Nothing more is written after a failed write: no need to format.
    if (failed_.load(std::memory_order_relaxed)) return true;
    // Counted before the rows, which would take a pass over a large file.
    std::size_t claims = 0;
    for (const Remittance& r : remittances) claims += r.claims.size();
    if (claims > claimsFormattedAlone || !rowsAnywhere(remittances)) return false;
    // Room for lines of typical length at once, rather than grown and copied.
    bytes.reserve(ERAReport::rowCount(remittances) * reservedBytesPerRow);
    // Formatted here, on the thread that read it, not on threads of its own.
    return ERAReport::csvInParts(remittances, false, rowsOnly([&bytes](std::string_view piece) {
                                   bytes.append(piece);
                                   return true;
                                 }),
                                 formattedAlonePieceSize, ERAReport::RowParts::none());
  };
  stream.deliver = [this](std::size_t first, std::string_view bytes, Remittances&& remittances) {
    if (failed_.load(std::memory_order_relaxed) || !open()) return;
    const auto write = [this](std::string_view piece) { return file_->write(piece); };
    bool fine = true;
    if (remittances.empty()) {
      fine = write(bytes);
    } else {
      std::string labels;
      const Remittances named =
          rowsAnywhere(remittances) ? Remittances() : labelled(remittances, first, labels);
      fine = ERAReport::csvInParts(named.empty() ? remittances : named, false, rowsOnly(write), commandLinePieceSize,
                                   ERAReport::RowParts::of(commandLineRowsPerPart));
    }
    if (!fine) failed_.store(true, std::memory_order_relaxed);
    // Kept rather than freed here: the process ends without freeing the
    // many small records of a large model, which the system reclaims at once.
    if (!remittances.empty()) kept_.push_back(std::move(remittances));
  };
  return stream;
}

bool StreamedReport::open() {
  if (!file_) {
    const bool toStandardOutput = !output_ || *output_ == "-";
    if (toStandardOutput) {
      file_.emplace();
    } else {
      file_.emplace(*output_, interrupts_);
    }
    if (!file_->write(prefix_)) failed_.store(true);
  }
  return !failed_.load();
}

std::function<bool(std::string_view)> StreamedReport::rowsOnly(std::function<bool(std::string_view)> write) const {
  return [write = std::move(write), skip = prefix_.size()](std::string_view piece) mutable {
    const std::size_t n = std::min(skip, piece.size());
    skip -= n;
    piece.remove_prefix(n);
    return piece.empty() || write(piece);
  };
}

}  // namespace cli
