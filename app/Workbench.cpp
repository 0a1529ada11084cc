#include "app/Workbench.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <functional>
#include <iterator>
#include <new>
#include <string_view>
#include <utility>

#include "app/AtomicWrite.h"
#include "report/ERAReport.h"
#include "report/Workbook.h"

namespace {

constexpr std::string_view reviewSampleOption = "--review-sample";

/// The failure messages one a line, each naming its file after its number:
/// "File 3 (remit-0612.835): …". The status says only "File 3", and the
/// user's order of files is not the chooser's.
std::string namedFailures(const std::vector<std::string>& errors,
                          const std::vector<std::filesystem::path>& locations) {
  constexpr std::string_view prefix = "File ";
  std::string named;
  for (const std::string& message : errors) {
    if (!named.empty()) named.push_back('\n');
    std::size_t position = 0;
    const char* digits = message.data() + std::min(prefix.size(), message.size());
    const char* end = message.data() + message.size();
    const auto [after, error] = std::from_chars(digits, end, position);
    if (!message.starts_with(prefix) || error != std::errc() || after == end || *after != ':' || position == 0 ||
        position > locations.size()) {
      named += message;
      continue;
    }
    const auto at = static_cast<std::size_t>(after - message.data());
    named.append(message, 0, at);
    named += " (" + locations[position - 1].filename().string() + ")";
    named.append(message, at);
  }
  return named;
}

}  // namespace

void Workbench::setStatus(std::string status, std::string details) {
  status_ = std::move(status);
  statusDetails_ = details == status_ ? std::string() : std::move(details);
}

Workbench::Workbench(WorkbenchServices services) : services_(std::move(services)) {}

Workbench::~Workbench() {
  // The worker still holds the remittances; it stops at its next row count
  // and removes its temporary file.
  if (export_) export_->cancelled = true;
}

void Workbench::setOnChange(std::function<void(WorkbenchChange)> onChange) {
  onChange_ = std::move(onChange);
}

void Workbench::changed(WorkbenchChange what) {
  if (onChange_) onChange_(what);
}

std::optional<std::filesystem::path> Workbench::sampleLocation() const {
  if (!services_.sampleLocation) return std::nullopt;
  return services_.sampleLocation();
}

void Workbench::beginImport() {
  if (!canImport() || importing_) return;
  importing_ = true;
  changed(WorkbenchChange::activity);
}

void Workbench::importerCompleted(const std::vector<std::filesystem::path>& locations) {
  importing_ = false;
  changed(WorkbenchChange::activity);
  // While an intake runs the selection is dropped; importFiles checks that.
  importFiles(locations);
}

void Workbench::importerFailed() {
  importing_ = false;
  setStatus("The files could not be opened.");
  changed(WorkbenchChange::activity | WorkbenchChange::status);
  startWaitingBatch();
}

void Workbench::importerCancelled() {
  importing_ = false;
  changed(WorkbenchChange::activity);
  startWaitingBatch();
}

Remittances& Workbench::ownTransactions() {
  if (exportReads_ == transactions_.get()) {
    transactions_ = std::make_shared<Remittances>(*transactions_);
    exportReads_ = nullptr;
  }
  return *transactions_;
}

void Workbench::importFiles(const std::vector<std::filesystem::path>& locations) {
  if (reading_ || exporting_) return;
  if (!locations.empty()) importFolder_ = locations.front().parent_path();
  startIntake(locations);
}

void Workbench::startIntake(const std::vector<std::filesystem::path>& locations) {
  if (reading_ || exporting_) return;
  const std::int64_t count = fileCount_;
  reading_ = true;
  changed(WorkbenchChange::activity);

  auto work = [locations, count, start = transactions_->size(), firstRow = rows_.size(),
               earlier = std::shared_ptr<const ERAReport::PaymentRepeats>(repeats_)] {
    IntakeResult result = readFiles(locations, count);
    // Summed and checked here, off the interface thread, which shows every
    // payment's sums and findings at once.
    result.sums.reserve(result.transactions.size());
    for (const Remittance& remittance : result.transactions) result.sums.push_back(sumPayment(remittance));
    // The review's payments so far, copied here rather than on the interface thread.
    result.repeats = *earlier;
    // Counted here too, so that the interface thread only appends them.
    result.findings.append(ERAReport::checkPayments(result.transactions, start, result.repeats));
    // Numbered here too: a file of a million payments has as many starts.
    result.claimStarts = ClaimRowIndex::startsOf(result.transactions, firstRow);
    return result;
  };
  auto done = [this, alive = std::weak_ptr<int>(alive_), locations](IntakeResult result) {
    if (alive.expired()) return;
    applyIntake(std::move(result), locations);
  };
  if (services_.runInBackground) {
    services_.runInBackground(std::move(work), std::move(done));
  } else {
    done(work());
  }
}

void Workbench::applyIntake(IntakeResult result, const std::vector<std::filesystem::path>& locations) {
  // Kept only while they match the payments one for one.
  if (sums_.size() == transactions_->size() && result.sums.size() == result.transactions.size()) {
    // Moved, not copied, into an empty list: a file of a million payments
    // has as many sums, and this runs on the interface thread.
    if (sums_.empty())
      sums_ = std::move(result.sums);
    else
      sums_.insert(sums_.end(), result.sums.begin(), result.sums.end());
  } else {
    sums_.clear();
  }
  if (result.findings.payments.size() != result.transactions.size()) {
    // A result made elsewhere: checked here, so that no finding goes unshown.
    result.repeats = *repeats_;
    result.findings = {};
    result.findings.append(ERAReport::checkPayments(result.transactions, transactions_->size(), result.repeats));
  }
  findings_.append(std::move(result.findings));
  // A result made elsewhere, or numbered from other rows: numbered here.
  if (result.claimStarts.size() != result.transactions.size() + 1 || !rows_.append(std::move(result.claimStarts))) {
    rows_.append(ClaimRowIndex::startsOf(result.transactions, rows_.size()));
  }
  // A new table: the one a worker read stays as it was.
  repeats_ = std::make_shared<const ERAReport::PaymentRepeats>(std::move(result.repeats));
  Remittances& transactions = ownTransactions();
  if (transactions.empty()) {
    transactions = std::move(result.transactions);
  } else {
    transactions.insert(transactions.end(), std::make_move_iterator(result.transactions.begin()),
                        std::make_move_iterator(result.transactions.end()));
  }
  fileCount_ = result.fileCount;
  setStatus(intakeStatus(result), namedFailures(result.errors, locations));
  reading_ = false;
  changed(WorkbenchChange::transactions | WorkbenchChange::status | WorkbenchChange::activity);
  startWaitingBatch();
}

bool Workbench::busy() const { return reading_ || exporting_ || importing_ || choosingLocation_; }

void Workbench::startWaitingBatch() {
  if (waiting_.empty() || busy()) return;
  const std::vector<std::filesystem::path> next = std::move(waiting_.front());
  waiting_.pop_front();
  importFiles(next);
}

void Workbench::openFiles(const std::vector<std::filesystem::path>& locations) {
  if (locations.empty()) return;
  // A dialog's answer comes first: the batch waits until it is closed.
  if (busy()) {
    waiting_.push_back(locations);
    return;
  }
  importFiles(locations);
}

bool Workbench::acceptDrop(const std::vector<std::filesystem::path>& locations) {
  if (reading_ || exporting_ || locations.empty()) return false;
  importFiles(locations);
  return true;
}

void Workbench::forgetReview() {
  fileCount_ = 0;
  ownTransactions().clear();
  sums_.clear();
  findings_ = {};
  rows_ = {};
  repeats_ = std::make_shared<const ERAReport::PaymentRepeats>();
}

void Workbench::loadSample() {
  if (!canLoadSample()) return;
  const auto sample = sampleLocation();
  if (!sample) return;
  forgetReview();
  selected_ = 0;
  changed(WorkbenchChange::transactions | WorkbenchChange::selection);
  startIntake({*sample});
}

void Workbench::clear() {
  if (!canClear()) return;
  forgetReview();
  selected_.reset();
  setStatus({});
  changed(WorkbenchChange::transactions | WorkbenchChange::selection | WorkbenchChange::status);
}

void Workbench::setMasked(bool masked) {
  if (masked_ == masked) return;
  masked_ = masked;
  changed(WorkbenchChange::masked);
}

void Workbench::setSelected(std::optional<std::int64_t> id) {
  if (selected_ == id) return;
  selected_ = id;
  changed(WorkbenchChange::selection);
}

void Workbench::exportReport(bool masked) {
  if (!canExport()) return;
  // The report shows the review as it was when asked for. While the modal
  // dialog is open no command runs; only an intake already under way can
  // land, and it appends, so the first `asked` remittances are still these.
  const std::size_t asked = transactions_->size();
  if (!services_.chooseSaveLocation) return;
  choosingLocation_ = true;
  const auto choice = services_.chooseSaveLocation(proposedReportName(masked), saveFolder());
  choosingLocation_ = false;
  if (!choice || choice->location.empty() || exporting_) {
    startWaitingBatch();
    return;
  }
  std::shared_ptr<const Remittances> remittances = transactions_;
  if (transactions_->size() != asked) {
    remittances = std::make_shared<const Remittances>(
        transactions_->begin(), transactions_->begin() + static_cast<std::ptrdiff_t>(asked));
  }

  auto job = std::make_shared<ExportJob>();
  export_ = job;
  exportReads_ = remittances.get();
  exporting_ = true;
  changed(WorkbenchChange::activity);

  auto work = [remittances = std::move(remittances), masked, location = choice->location, format = choice->format,
               job]() -> bool {
    // Out of memory fails this export alone, as any other write failure;
    // the temporary goes with the unwinding file.
    try {
      job->rowCount = ERAReport::rowCount(*remittances);
      // Called on this worker every few thousand rows: the window reads the
      // count when it repaints, and a cancel stops the write at the next call.
      const ERAReport::RowProgress progress = [&job](std::size_t rows) {
        job->rowsWritten.store(rows, std::memory_order_relaxed);
        return !job->cancelled;
      };
      if (format == ReportFormat::workbook) {
        ERAReport::WorkbookOptions options;
        options.progress = progress;
        return produceFileAtomically(
            location,
            [&](const std::filesystem::path& temporary) {
              return ERAReport::workbook(*remittances, masked, temporary, options) == ERAReport::WorkbookResult::written;
            },
            &job->error);
      }
      // Written in pieces as they are formatted: the report of a large file
      // never lies whole in memory beside its model.
      AtomicFile file(location);
      const std::function<bool(std::string_view)> write = [&file](std::string_view piece) { return file.write(piece); };
      const bool written = file.ok() &&
                           ERAReport::csv(*remittances, masked, write, ERAReport::thresholds::defaultPieceSize, progress) &&
                           file.commit();
      if (!written) job->error = file.error();
      return written;
    } catch (const std::bad_alloc&) {
      job->error = std::make_error_code(std::errc::not_enough_memory);
      return false;
    }
  };
  auto done = [this, alive = std::weak_ptr<int>(alive_), location = choice->location](bool written) {
    if (alive.expired()) return;
    finishExport(written, location);
  };
  if (services_.runExportInBackground) {
    services_.runExportInBackground(std::move(work), std::move(done));
  } else {
    done(work());
  }
}

std::optional<ExportProgress> Workbench::exportProgress() const {
  if (!export_) return std::nullopt;
  return ExportProgress{export_->rowsWritten.load(std::memory_order_relaxed), export_->rowCount.load()};
}

void Workbench::cancelExport() {
  if (export_) export_->cancelled = true;
}

void Workbench::finishExport(bool written, const std::filesystem::path& location) {
  const bool cancelled = export_ && export_->cancelled;
  const std::error_code error = export_ ? export_->error : std::error_code();
  export_.reset();
  exportReads_ = nullptr;
  exporting_ = false;
  WorkbenchChange what = WorkbenchChange::activity;
  // A cancelled export says nothing, as a cancelled dialog; one that got
  // its file into place before the cancel did says so.
  if (written || !cancelled) {
    if (written) {
      setStatus("Report exported.");
    } else {
      // The status keeps its words; the tooltip says where and why.
      std::string status = "The report could not be exported.";
      std::string details = error ? status + "\n" + location.string() + ": " + error.message() : std::string();
      setStatus(std::move(status), std::move(details));
    }
    what = what | WorkbenchChange::status;
  }
  if (written) reportFolder_ = location.parent_path();
  changed(what);
  startWaitingBatch();
}

void Workbench::reviewSampleIfRequested(const std::vector<std::string>& arguments) {
  if (std::find(arguments.begin(), arguments.end(), reviewSampleOption) == arguments.end()) return;
  if (!transactions_->empty() || reading_) return;
  const auto sample = sampleLocation();
  if (!sample) return;
  selected_ = 0;
  changed(WorkbenchChange::selection);
  startIntake({*sample});
}
