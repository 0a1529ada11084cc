#include "app/Workbench.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <string_view>
#include <utility>

#include "app/AtomicWrite.h"
#include "report/ERAReport.h"
#include "report/Workbook.h"

namespace {

constexpr std::string_view reviewSampleOption = "--review-sample";

}  // namespace

Workbench::Workbench(WorkbenchServices services) : services_(std::move(services)) {}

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
  status_ = "The files could not be opened.";
  changed(WorkbenchChange::activity | WorkbenchChange::status);
}

void Workbench::importerCancelled() {
  importing_ = false;
  changed(WorkbenchChange::activity);
}

void Workbench::importFiles(const std::vector<std::filesystem::path>& locations) {
  if (reading_) return;
  const std::int64_t count = fileCount_;
  reading_ = true;
  changed(WorkbenchChange::activity);

  auto work = [locations, count, start = transactions_.size(),
               earlier = std::shared_ptr<const ERAReport::PaymentRepeats>(repeats_)] {
    IntakeResult result = readFiles(locations, count);
    // Summed and checked here, off the interface thread, which shows every
    // payment's sums and findings at once.
    result.sums.reserve(result.transactions.size());
    for (const Remittance& remittance : result.transactions) result.sums.push_back(sumPayment(remittance));
    // The review's payments so far, copied here rather than on the interface thread.
    result.repeats = *earlier;
    result.findings = ERAReport::checkPayments(result.transactions, start, result.repeats);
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
  if (sums_.size() == transactions_.size() && result.sums.size() == result.transactions.size()) {
    sums_.insert(sums_.end(), result.sums.begin(), result.sums.end());
  } else {
    sums_.clear();
  }
  if (result.findings.size() != result.transactions.size()) {
    // A result made elsewhere: checked here, so that no finding goes unshown.
    result.repeats = *repeats_;
    result.findings = ERAReport::checkPayments(result.transactions, transactions_.size(), result.repeats);
  }
  findings_.append(std::move(result.findings));
  // A new table: the one a worker read stays as it was.
  repeats_ = std::make_shared<const ERAReport::PaymentRepeats>(std::move(result.repeats));
  if (transactions_.empty()) {
    transactions_ = std::move(result.transactions);
  } else {
    transactions_.insert(transactions_.end(), std::make_move_iterator(result.transactions.begin()),
                         std::make_move_iterator(result.transactions.end()));
  }
  fileCount_ = result.fileCount;
  status_ = intakeStatus(result);
  reading_ = false;
  changed(WorkbenchChange::transactions | WorkbenchChange::status | WorkbenchChange::activity);
  if (!waiting_.empty() && !reading_) {
    const std::vector<std::filesystem::path> next = std::move(waiting_.front());
    waiting_.pop_front();
    importFiles(next);
  }
}

void Workbench::openFiles(const std::vector<std::filesystem::path>& locations) {
  if (locations.empty()) return;
  if (reading_) {
    waiting_.push_back(locations);
    return;
  }
  importFiles(locations);
}

bool Workbench::acceptDrop(const std::vector<std::filesystem::path>& locations) {
  if (reading_ || locations.empty()) return false;
  importFiles(locations);
  return true;
}

void Workbench::loadSample() {
  if (!canLoadSample()) return;
  const auto sample = sampleLocation();
  if (!sample) return;
  fileCount_ = 0;
  transactions_.clear();
  sums_.clear();
  findings_ = {};
  repeats_ = std::make_shared<const ERAReport::PaymentRepeats>();
  selected_ = 0;
  changed(WorkbenchChange::transactions | WorkbenchChange::selection);
  importFiles({*sample});
}

void Workbench::clear() {
  if (!canClear()) return;
  transactions_.clear();
  sums_.clear();
  findings_ = {};
  repeats_ = std::make_shared<const ERAReport::PaymentRepeats>();
  fileCount_ = 0;
  selected_.reset();
  status_.clear();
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
  const std::size_t asked = transactions_.size();
  if (!services_.chooseSaveLocation) return;
  const auto choice = services_.chooseSaveLocation(proposedReportName(masked));
  if (!choice || choice->location.empty()) return;
  std::vector<Remittance> asWhenAsked;
  if (transactions_.size() != asked) {
    asWhenAsked.assign(transactions_.begin(), transactions_.begin() + static_cast<std::ptrdiff_t>(asked));
  }
  const std::vector<Remittance>& remittances = transactions_.size() != asked ? asWhenAsked : transactions_;

  bool written = false;
  if (choice->format == ReportFormat::workbook) {
    written = produceFileAtomically(choice->location, [&](const std::filesystem::path& temporary) {
      return ERAReport::workbook(remittances, masked, temporary) == ERAReport::WorkbookResult::written;
    });
  } else if (services_.writeFile) {
    written = services_.writeFile(choice->location, ERAReport::csv(remittances, masked));
  } else {
    // Written in pieces as they are formatted: the report of a large file
    // never lies whole in memory beside its model.
    AtomicFile file(choice->location);
    const std::function<bool(std::string_view)> write = [&file](std::string_view piece) { return file.write(piece); };
    written = file.ok() && ERAReport::csv(remittances, masked, write) && file.commit();
  }
  status_ = written ? "Report exported." : "The report could not be exported.";
  changed(WorkbenchChange::status);
}

void Workbench::reviewSampleIfRequested(const std::vector<std::string>& arguments) {
  if (std::find(arguments.begin(), arguments.end(), reviewSampleOption) == arguments.end()) return;
  if (!transactions_.empty() || reading_) return;
  const auto sample = sampleLocation();
  if (!sample) return;
  selected_ = 0;
  changed(WorkbenchChange::selection);
  importFiles({*sample});
}
