#pragma once

// The review state of the one window and its commands. Plain C++: the window
// supplies the background executor, the save dialog and the sample lookup,
// so tests drive the state synchronously without an event loop.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "app/ClaimRowIndex.h"
#include "app/Intake.h"
#include "parser/model/Remittance.h"
#include "report/Adjustments.h"
#include "report/Reconciliation.h"

/// What a state change touched, so views redo only what depends on it.
enum class WorkbenchChange : unsigned {
  transactions = 1u << 0,  // transactions or fileCount
  selection = 1u << 1,     // selected
  masked = 1u << 2,        // the "Hide identifiers" switch
  activity = 1u << 3,      // importing, reading or exporting
  status = 1u << 4,        // the status line
};
inline WorkbenchChange operator|(WorkbenchChange a, WorkbenchChange b) {
  return static_cast<WorkbenchChange>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
inline bool touches(WorkbenchChange set, WorkbenchChange one) {
  return (static_cast<unsigned>(set) & static_cast<unsigned>(one)) != 0;
}

/// The two forms of the report: the CSV, and the workbook that a spreadsheet
/// opens without rewriting any identifier.
enum class ReportFormat { csv, workbook };

/// Where the user chose to save the report, and in which form.
struct SaveChoice {
  // A location alone is a CSV, the save dialog's default type.
  SaveChoice(std::filesystem::path where, ReportFormat as = ReportFormat::csv)
      : location(std::move(where)), format(as) {}

  std::filesystem::path location;
  ReportFormat format;
};

/// How far the running export is, in parts of its work: the CSV's rows, or
/// the workbook's rows and the parts of its zip step and check.
struct ExportProgress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;  // 0 until the worker has counted the work

  friend bool operator==(const ExportProgress&, const ExportProgress&) = default;
};

/// Told how far a job on paper is; returning false stops it.
using PaperProgressHook = std::function<bool(const ExportProgress&)>;

/// Writes the PDF of `remittances` to `file` on the export's worker, telling
/// `progress` how far it is; whether it was written, and when it was not,
/// the system's reason if there is one.
using PdfWriter = std::function<bool(const Remittances& remittances, const std::filesystem::path& file,
                                     const PaperProgressHook& progress, std::error_code& reason)>;

/// Draws the pages of `remittances` onto the printer chosen before, on the
/// export's worker; whether they were all drawn.
using PageDrawer = std::function<bool(const Remittances& remittances, const PaperProgressHook& progress,
                                      std::error_code& reason)>;

/// What the platform does for the state. Every member may be left empty in
/// tests that do not reach it.
struct WorkbenchServices {
  /// Runs `work` off the interface thread, then `done` with its result back
  /// on the interface thread. A synchronous stand-in is fine in tests; left
  /// empty, the work runs at once.
  std::function<void(std::function<IntakeResult()> work, std::function<void(IntakeResult)> done)>
      runInBackground;
  /// The same for an export: `done` gets whether the file was written.
  std::function<void(std::function<bool()> work, std::function<void(bool)> done)> runExportInBackground;
  /// The modal save dialog offering both forms, the CSV first, the form of
  /// `proposedName` chosen, and proposing that name (its extension follows
  /// the chosen form) in `startFolder` (the dialog's own choice when empty): a location
  /// and form, or nothing when cancelled (or left empty).
  std::function<std::optional<SaveChoice>(std::string_view proposedName, const std::filesystem::path& startFolder)>
      chooseSaveLocation;
  /// The modal save dialog for a PDF, proposing `proposedName` in
  /// `startFolder`: a location, or nothing when cancelled (or left empty).
  std::function<std::optional<std::filesystem::path>(std::string_view proposedName,
                                                     const std::filesystem::path& startFolder)>
      choosePdfLocation;
  /// The sample among the application's resources, or nothing when missing.
  std::function<std::optional<std::filesystem::path>()> sampleLocation;
};

/// The one owner of a review. Lives on the interface thread.
class Workbench {
public:
  explicit Workbench(WorkbenchServices services);
  // Pending intakes refer back to this one object.
  Workbench(const Workbench&) = delete;
  Workbench& operator=(const Workbench&) = delete;
  /// Cancels a running export, which then leaves no file behind.
  ~Workbench();

  /// Called after every change with what it touched.
  void setOnChange(std::function<void(WorkbenchChange)> onChange);
  /// Returns that callback, for an observer that wraps it.
  const std::function<void(WorkbenchChange)>& onChange() const { return onChange_; }

  // The state.
  const Remittances& transactions() const { return *transactions_; }
  /// The same payments, for a worker that reads them while the window goes
  /// on: while a copy of this pointer is held, a change goes to a new list.
  std::shared_ptr<const Remittances> sharedTransactions() const { return transactions_; }
  /// The sums of each of transactions(), made on the worker that read it;
  /// none once a result came without them.
  const std::vector<PaymentSums>& paymentSums() const { return sums_; }
  /// The checks of transactions(), one entry per payment, made on the
  /// worker that read it.
  const ERAReport::ReviewFindings& findings() const { return findings_; }
  /// The review's adjustments by reason; none when they are too large to
  /// sum (say ERAReport::adjustmentsTooLargeText).
  const std::optional<ERAReport::AdjustmentsByReason>& adjustments() const { return adjustments_; }
  /// The claims table's rows: every claim of transactions(), numbered on
  /// the worker that read them.
  const ClaimRowIndex& claimRows() const { return rows_; }
  std::int64_t fileCount() const { return fileCount_; }
  std::optional<std::int64_t> selected() const { return selected_; }
  bool masked() const { return masked_; }
  bool importing() const { return importing_; }
  bool reading() const { return reading_; }
  /// True from the save dialog's answer until the export's outcome is applied.
  bool exporting() const { return exporting_; }
  /// How far the running export is; nothing when none runs.
  std::optional<ExportProgress> exportProgress() const;
  /// The status line: the last export's outcome, then the last intake's
  /// (or the file chooser's), either of which may be missing.
  const std::string& status() const { return status_; }
  /// The status as a tooltip says it: a failed intake's first failures one a
  /// line, a failed export's file; otherwise the status itself.
  const std::string& statusDetails() const { return statusDetails_.empty() ? status_ : statusDetails_; }
  /// The files that failed in the last intake, until the next one or a reset.
  const std::vector<FileFailure>& failures() const { return failures_; }
  /// The folder of the report the status says was exported; empty when it says none.
  const std::filesystem::path& exportedFolder() const { return exportedFolder_; }
  /// Where the save dialog starts: the folder of the last report written
  /// since this workbench was made, else of the last files imported, else
  /// empty.
  const std::filesystem::path& saveFolder() const {
    return reportFolder_.empty() ? importFolder_ : reportFolder_;
  }

  // Availability of the commands; an unavailable command does nothing. While
  // an export runs, nothing that changes the review or starts another export is.
  bool canImport() const { return !reading_ && !exporting_; }
  bool canLoadSample() const { return !reading_ && !exporting_; }
  bool canClear() const { return fileCount_ != 0 && !reading_ && !exporting_; }
  bool canExport() const { return !transactions_->empty() && !exporting_; }

  // Commands.
  /// "Import 835 Files…": sets `importing`, which opens the file chooser.
  void beginImport();
  /// The chooser closed with these files (may be empty).
  void importerCompleted(const std::vector<std::filesystem::path>& locations);
  /// The chooser failed: "The files could not be opened.".
  void importerFailed();
  /// The chooser was cancelled: only `importing` changes.
  void importerCancelled();
  /// Starts one intake unless one or an export runs; the result is appended.
  void importFiles(const std::vector<std::filesystem::path>& locations);
  /// Files given on the command line or handed over by a later start: one
  /// batch, imported now or, while an intake, an export or a dialog is under
  /// way, after it and the batches waiting before it. An empty list does nothing.
  void openFiles(const std::vector<std::filesystem::path>& locations);
  /// The drop handler: false (and nothing changes) while reading, or for an
  /// empty list; during an export the files are read after it.
  bool acceptDrop(const std::vector<std::filesystem::path>& locations);
  /// "Load Sample 835": replaces what is loaded with the sample.
  void loadSample();
  /// "Clear".
  void clear();
  /// "Hide identifiers".
  void setMasked(bool masked);
  /// The claims table's selection: a row id, or none.
  void setSelected(std::optional<std::int64_t> id);
  /// "Export CSV…" passes masked(), "Export Redacted CSV…" passes true, and
  /// "Export Workbook…" masked() with the workbook, which the save dialog
  /// then proposes. The report is written in the background; its outcome
  /// sets the status.
  void exportReport(bool masked, ReportFormat proposed = ReportFormat::csv);
  /// "Export PDF…": the save dialog proposes proposedPdfName, then `write`
  /// makes the file in the background through a temporary one, as the
  /// report is written; its outcome sets the status.
  void exportPdf(PdfWriter write);
  /// "Print…", once the print dialog has chosen the printer: `draw` puts
  /// the pages on it in the background, as an export runs, and the status
  /// then says "Printed to `destination`." (the printer or its file;
  /// "Printed." without one).
  void print(PageDrawer draw, std::string destination);
  /// Stops the running export: its temporary file goes, the chosen file stays
  /// as it was, and the status says "Export cancelled.". The commands come
  /// back once the worker has stopped.
  void cancelExport();
  /// Tells whether the running export was asked to stop.
  bool exportCancelled() const;
  /// Runs when the content is shown: loads the sample for "--review-sample".
  void reviewSampleIfRequested(const std::vector<std::string>& arguments);

  /// The name the save dialog proposes for a report; the CSV is the default.
  static std::string proposedReportName(bool masked, ReportFormat format = ReportFormat::csv) {
    return std::string(masked ? "era835-redacted" : "era835-report") +
           (format == ReportFormat::workbook ? ".xlsx" : ".csv");
  }

  /// The name the save dialog proposes for a PDF.
  static constexpr std::string_view proposedPdfName = "era835-remittance.pdf";

private:
  /// What the running export makes, which its outcome names.
  enum class ExportKind { report, pdf, print };

  // Shared between the interface thread and an export's worker.
  struct ExportJob {
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};
    std::atomic<bool> cancelled{false};
    // Set by the worker before it returns, read once its outcome is back.
    std::error_code error;
    bool textTooLong = false;  // a text is longer than a workbook's cell holds
  };

  /// The work of an export on its worker: the payments it reads, its job.
  using ExportWork = std::function<bool(const Remittances&, ExportJob&)>;

  void changed(WorkbenchChange what);
  void startIntake(const std::vector<std::filesystem::path>& locations);
  void applyIntake(IntakeResult result);
  /// Sets the intake's (or the chooser's) part of the status; the export's
  /// part goes unless `keepExport`.
  void setStatus(std::string status, std::string details = {}, bool keepExport = false);
  /// Sets the export's part of the status; the rest goes.
  void setExportStatus(std::string status, std::string details = {});
  void composeStatus();
  /// Runs `work` as the export over the first `asked` payments, which the
  /// outcome names as `kind` made at `location` (a printer's name for print).
  void startExport(std::size_t asked, ExportKind kind, std::filesystem::path location, ExportWork work);
  void finishExport(bool written, ExportKind kind, const std::filesystem::path& location);
  /// Whether a batch handed over now waits: an intake, an export or a dialog is under way.
  bool busy() const;
  void startWaitingBatch();
  /// The list to change in place; a copy first while an export or another worker reads it.
  Remittances& ownTransactions();
  /// Empties the review: its payments, their sums, findings and rows, the file count.
  void forgetReview();
  std::optional<std::filesystem::path> sampleLocation() const;

  WorkbenchServices services_;
  std::function<void(WorkbenchChange)> onChange_;
  // A result that arrives after the workbench is gone is dropped.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);

  // Shared with a running export's worker, which reads it while the window
  // goes on; changed in place only when no export holds it.
  std::shared_ptr<Remittances> transactions_ = std::make_shared<Remittances>();
  std::vector<PaymentSums> sums_;
  ERAReport::ReviewFindings findings_;
  std::optional<ERAReport::AdjustmentsByReason> adjustments_ = ERAReport::AdjustmentsByReason{};
  ClaimRowIndex rows_;
  // The payments loaded, by trace: a running intake's worker reads it, and
  // each intake's result replaces it.
  std::shared_ptr<const ERAReport::PaymentRepeats> repeats_ = std::make_shared<const ERAReport::PaymentRepeats>();
  std::int64_t fileCount_ = 0;
  std::optional<std::int64_t> selected_;
  bool masked_ = false;
  bool importing_ = false;
  bool reading_ = false;
  bool exporting_ = false;
  bool choosingLocation_ = false;  // the save dialog is open
  std::shared_ptr<ExportJob> export_;  // the running export's, while exporting_
  const Remittances* exportReads_ = nullptr;  // the list its worker reads
  std::string status_;
  std::string statusDetails_;  // empty when it would only repeat status_
  // The status's two parts and their details.
  std::string exportStatus_;
  std::string exportDetails_;
  std::string intakeStatus_;
  std::string intakeDetails_;
  std::filesystem::path exportedFolder_;
  std::vector<FileFailure> failures_;
  // Batches that waited for the export that set the status: their intakes
  // keep its outcome on the status line.
  std::size_t keepExportStatusFor_ = 0;
  std::filesystem::path importFolder_;
  std::filesystem::path reportFolder_;
  // Batches handed over while an intake ran, oldest first.
  std::deque<std::vector<std::filesystem::path>> waiting_;
};
