#include "app/Workbench.h"

#include <algorithm>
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

// The failures that the status line and its tooltip name at most; the list
// of failures has every one.
constexpr std::size_t failuresNamed = 20;

/// "File 3 (remit-003.835): …": the user's order of files is not the chooser's.
std::string namedFailure(const FileFailure& failure) {
  return "File " + std::to_string(failure.position) + " (" + failure.location.filename().string() +
         "): " + failure.reason;
}

/// The intake's status and its tooltip: "N file(s) loaded", or with failures
/// their count and the first of them by name.
std::pair<std::string, std::string> intakeTexts(std::int64_t fileCount, const std::vector<FileFailure>& failures) {
  if (failures.empty()) return {std::to_string(fileCount) + " file(s) loaded", {}};
  std::string head = fileCount > 0 ? std::to_string(fileCount) + " file(s) loaded \u00B7 " +
                                         std::to_string(failures.size()) + " failed"
                                   : std::to_string(failures.size()) + " file(s) failed";
  std::string status = head + ".";
  std::string details = std::move(head);
  const std::size_t named = std::min(failures.size(), failuresNamed);
  for (std::size_t i = 0; i < named; ++i) {
    const std::string name = namedFailure(failures[i]);
    status += " " + name;
    details += "\n" + name;
  }
  if (failures.size() > named) {
    const std::string more = "\u2026 and " + std::to_string(failures.size() - named) + " more";
    status += " " + more;
    details += "\n" + more;
  }
  return {std::move(status), std::move(details)};
}

/// Joins two parts of the status, either of which may be empty.
std::string joinedParts(const std::string& first, const std::string& second, std::string_view between) {
  if (first.empty()) return second;
  if (second.empty()) return first;
  std::string joined = first;
  joined += between;
  joined += second;
  return joined;
}

}  // namespace

void Workbench::setStatus(std::string status, std::string details, bool keepExport) {
  intakeStatus_ = std::move(status);
  intakeDetails_ = std::move(details);
  if (!keepExport) {
    exportStatus_.clear();
    exportDetails_.clear();
    exportedFolder_.clear();
  }
  composeStatus();
}

void Workbench::setExportStatus(std::string status, std::string details) {
  exportStatus_ = std::move(status);
  exportDetails_ = std::move(details);
  intakeStatus_.clear();
  intakeDetails_.clear();
  composeStatus();
}

void Workbench::composeStatus() {
  status_ = joinedParts(exportStatus_, intakeStatus_, " ");
  statusDetails_ = joinedParts(exportDetails_.empty() ? exportStatus_ : exportDetails_,
                               intakeDetails_.empty() ? intakeStatus_ : intakeDetails_, "\n");
  if (statusDetails_ == status_) statusDetails_.clear();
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
  if (exportReads_ == transactions_.get() || transactions_.use_count() > 1) {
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
    // And their adjustments by reason.
    result.adjustments = BatchAdjustments{ERAReport::adjustmentsByReason(result.transactions)};
    // Numbered here too: a file of a million payments has as many starts.
    result.claimStarts = ClaimRowIndex::startsOf(result.transactions, firstRow);
    return result;
  };
  auto done = [this, alive = std::weak_ptr<int>(alive_)](IntakeResult result) {
    if (alive.expired()) return;
    applyIntake(std::move(result));
  };
  if (services_.runInBackground) {
    services_.runInBackground(std::move(work), std::move(done));
  } else {
    done(work());
  }
}

void Workbench::applyIntake(IntakeResult result) {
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
  std::optional<ERAReport::AdjustmentsByReason> added =
      result.adjustments ? std::move(result.adjustments->table) : ERAReport::adjustmentsByReason(result.transactions);
  // Once too large to sum, the review's stay so until it is cleared.
  if (adjustments_ && added) {
    adjustments_ = adjustments_->empty() ? std::move(added) : ERAReport::combined(*adjustments_, *added);
  } else {
    adjustments_.reset();
  }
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
  failures_ = std::move(result.failures);
  auto [status, details] = intakeTexts(fileCount_, failures_);
  // A batch that waited for an export keeps its outcome on the status line.
  const bool keepExport = keepExportStatusFor_ > 0;
  if (keepExport) --keepExportStatusFor_;
  setStatus(std::move(status), std::move(details), keepExport);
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
  if (reading_ || locations.empty()) return false;
  if (exporting_) {
    waiting_.push_back(locations);  // read once the export is done
    return true;
  }
  importFiles(locations);
  return true;
}

void Workbench::forgetReview() {
  fileCount_ = 0;
  // A list that a worker reads is left to it rather than copied to be emptied.
  if (transactions_.use_count() > 1) {
    transactions_ = std::make_shared<Remittances>();
    exportReads_ = nullptr;
  } else {
    transactions_->clear();
  }
  sums_.clear();
  findings_ = {};
  adjustments_.emplace();
  rows_ = {};
  repeats_ = std::make_shared<const ERAReport::PaymentRepeats>();
  failures_.clear();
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

void Workbench::exportReport(bool masked, ReportFormat proposed) {
  if (!canExport()) return;
  // The report shows the review as it was when asked for. While the modal
  // dialog is open no command runs; only an intake already under way can
  // land, and it appends, so the first `asked` remittances are still these.
  const std::size_t asked = transactions_->size();
  if (!services_.chooseSaveLocation) return;
  choosingLocation_ = true;
  const auto choice = services_.chooseSaveLocation(proposedReportName(masked, proposed), saveFolder());
  choosingLocation_ = false;
  if (!choice || choice->location.empty() || exporting_) {
    startWaitingBatch();
    return;
  }
  startExport(asked, ExportKind::report, choice->location,
              [masked, location = choice->location, format = choice->format](const Remittances& remittances,
                                                                             ExportJob& job) -> bool {
    if (format == ReportFormat::workbook) {
      // Told on this worker every few thousand rows; the window reads the
      // parts when it repaints, and a cancel stops the write at the next call.
      ERAReport::WorkbookOptions options;
      options.progress = [&job](const ERAReport::WorkbookProgress& progress) {
        job.total = progress.total;
        job.done.store(progress.done, std::memory_order_relaxed);
        return !job.cancelled;
      };
      // The writer's own reason (a full disk, a size limit), when the
      // temporary file itself gave none.
      std::error_code writing;
      options.reason = &writing;
      const bool written = produceFileAtomically(
          location,
          [&](const std::filesystem::path& temporary) {
            const ERAReport::WorkbookResult result = ERAReport::workbook(remittances, masked, temporary, options);
            job.textTooLong = result == ERAReport::WorkbookResult::textTooLong;
            return result == ERAReport::WorkbookResult::written;
          },
          &job.error);
      if (!written && !job.error) job.error = writing;
      return written;
    }
    job.total = ERAReport::rowCount(remittances);
    const ERAReport::RowProgress progress = [&job](std::size_t rows) {
      job.done.store(rows, std::memory_order_relaxed);
      return !job.cancelled;
    };
    // Written in pieces as they are formatted: the report of a large file
    // never lies whole in memory beside its model.
    AtomicFile file(location);
    const std::function<bool(std::string_view)> write = [&file](std::string_view piece) { return file.write(piece); };
    const bool written = file.ok() &&
                         ERAReport::csv(remittances, masked, write, ERAReport::thresholds::defaultPieceSize, progress) &&
                         file.commit();
    if (!written) job.error = file.error();
    return written;
  });
}

namespace {

/// The hook a job on paper reports to: the parts go to the export's
/// counters, and a cancel stops it at its next call.
template <class Job>
PaperProgressHook paperProgress(Job& job) {
  return [&job](const ExportProgress& progress) {
    job.total = progress.total;
    job.done.store(progress.done, std::memory_order_relaxed);
    return !job.cancelled;
  };
}

}  // namespace

void Workbench::exportPdf(PdfWriter write) {
  if (!canExport() || !write || !services_.choosePdfLocation) return;
  // As with the report: these payments, whatever lands while the dialog is open.
  const std::size_t asked = transactions_->size();
  choosingLocation_ = true;
  const auto location = services_.choosePdfLocation(proposedPdfName, saveFolder());
  choosingLocation_ = false;
  if (!location || location->empty() || exporting_) {
    startWaitingBatch();
    return;
  }
  startExport(asked, ExportKind::pdf, *location,
              [write = std::move(write), location = *location](const Remittances& remittances, ExportJob& job) {
                const PaperProgressHook progress = paperProgress(job);
                std::error_code writing;
                const bool written = produceFileAtomically(
                    location,
                    [&](const std::filesystem::path& temporary) {
                      return write(remittances, temporary, progress, writing);
                    },
                    &job.error);
                if (!written && !job.error) job.error = writing;
                return written;
              });
}

void Workbench::print(PageDrawer draw, std::string destination) {
  if (!canExport() || !draw) return;
  startExport(transactions_->size(), ExportKind::print, std::filesystem::path(std::move(destination)),
              [draw = std::move(draw)](const Remittances& remittances, ExportJob& job) {
                return draw(remittances, paperProgress(job), job.error);
              });
}

void Workbench::startExport(std::size_t asked, ExportKind kind, std::filesystem::path location, ExportWork work) {
  std::shared_ptr<const Remittances> remittances = transactions_;
  if (transactions_->size() != asked) {
    remittances = std::make_shared<const Remittances>(
        transactions_->begin(), transactions_->begin() + static_cast<std::ptrdiff_t>(asked));
  }

  auto job = std::make_shared<ExportJob>();
  export_ = job;
  exportReads_ = remittances.get();
  exporting_ = true;
  // The last export's outcome goes as this one starts; the intake's stays.
  const bool hadExportStatus = !exportStatus_.empty();
  exportStatus_.clear();
  exportDetails_.clear();
  exportedFolder_.clear();
  composeStatus();
  changed(hadExportStatus ? WorkbenchChange::activity | WorkbenchChange::status : WorkbenchChange::activity);

  auto run = [remittances = std::move(remittances), work = std::move(work), job]() -> bool {
    // Out of memory fails this export alone, as any other write failure;
    // the temporary goes with the unwinding file.
    try {
      return work(*remittances, *job);
    } catch (const std::bad_alloc&) {
      job->error = std::make_error_code(std::errc::not_enough_memory);
      return false;
    }
  };
  auto done = [this, alive = std::weak_ptr<int>(alive_), kind, location = std::move(location)](bool written) {
    if (alive.expired()) return;
    finishExport(written, kind, location);
  };
  if (services_.runExportInBackground) {
    services_.runExportInBackground(std::move(run), std::move(done));
  } else {
    done(run());
  }
}

std::optional<ExportProgress> Workbench::exportProgress() const {
  if (!export_) return std::nullopt;
  const std::uint64_t total = export_->total.load();
  return ExportProgress{std::min(export_->done.load(std::memory_order_relaxed), total), total};
}

void Workbench::cancelExport() {
  if (!export_ || export_->cancelled) return;
  export_->cancelled = true;
  changed(WorkbenchChange::activity);
}

bool Workbench::exportCancelled() const { return export_ && export_->cancelled; }

void Workbench::finishExport(bool written, ExportKind kind, const std::filesystem::path& location) {
  const bool cancelled = export_ && export_->cancelled;
  const std::error_code error = export_ ? export_->error : std::error_code();
  const bool textTooLong = export_ && export_->textTooLong;
  export_.reset();
  exportReads_ = nullptr;
  exporting_ = false;
  // One that got its file into place before the cancel did says so.
  if (written && kind == ExportKind::print) {
    setExportStatus(location.empty() ? std::string("Printed.") : "Printed to " + location.string() + ".");
  } else if (written) {
    const std::filesystem::path folder = location.parent_path();
    std::string status = std::string(kind == ExportKind::pdf ? "PDF" : "Report") + " exported to " +
                         location.filename().string();
    status += folder.empty() ? std::string(".") : " in " + folder.string() + ".";
    setExportStatus(std::move(status));
    exportedFolder_ = folder;
    reportFolder_ = folder;
  } else if (cancelled) {
    setExportStatus(kind == ExportKind::print ? "Printing cancelled." : "Export cancelled.");
  } else {
    // The reason in the status, the file (or printer) in the tooltip.
    std::string status = kind == ExportKind::print ? "The pages could not be printed"
                         : kind == ExportKind::pdf ? "The PDF could not be exported"
                                                   : "The report could not be exported";
    if (textTooLong) {
      status += ": a text is longer than the 32,767 characters a workbook cell holds; the CSV keeps it.";
    } else if (error) {
      status += ": " + error.message() + ".";
    } else {
      status += ".";
    }
    std::string details = location.empty() ? std::string() : status + "\n" + location.string();
    setExportStatus(std::move(status), std::move(details));
  }
  // The batches handed over meanwhile follow, and keep this outcome beside theirs.
  keepExportStatusFor_ = waiting_.size();
  changed(WorkbenchChange::activity | WorkbenchChange::status);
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
