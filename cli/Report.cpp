#include "cli/Report.h"

#include <unistd.h>  // execv, readlink, STDOUT_FILENO, STDERR_FILENO

#include <cerrno>
#include <csignal>  // signal, SIGPIPE
#include <cstdlib>  // exit
#include <string>
#include <string_view>

#include "QuillfenVersion.h"
#include "app/Intake.h"
#include "cli/Arguments.h"
#include "cli/OutputRules.h"
#include "cli/StreamedReport.h"
#include "cli/Summary.h"
#include "report/AdjustmentsCsv.h"
#include "report/ERAReport.h"
#include "report/Reconciliation.h"
#include "report/Thresholds.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

/// The program named `name` among this one's helpers: found from where this
/// program is, the same in the build tree as once installed, never through
/// PATH or the working folder. Empty, with `error` set, when this program
/// cannot tell where it is.
fs::path helperProgram(std::string_view name, std::error_code& error) {
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return (self.parent_path() / QUILLFEN_HELPERS_FROM_BIN / name).lexically_normal();
}

/// Runs the helper in this process's place, with the same arguments,
/// descriptors and ignored signals; ends the process when it cannot.
[[noreturn]] void handOver(std::string_view name, char** argv) {
  std::error_code error;
  const fs::path program = helperProgram(name, error);
  if (!error && ::execv(program.c_str(), argv) != 0) error = std::error_code(errno, std::generic_category());
  writeAll(STDERR_FILENO, "quillfen-report: " + (program.empty() ? std::string(name) : program.string()) + ": " +
                              error.message() + "\n");
  std::exit(writeFailed);
}

}  // namespace

void runReport(int argc, char** argv, const Writers& writers) {
  // A closed pipe on standard output must be a failed write, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);

  Options options;
  const Parsed parsed = parseArguments(argc, argv, options);
  switch (parsed.kind) {
    case Parsed::Kind::help:
      std::exit(writeAll(STDOUT_FILENO, usageLine) && writeAll(STDOUT_FILENO, helpText) ? allParsed : writeFailed);
    case Parsed::Kind::version:
      std::exit(writeAll(STDOUT_FILENO, "quillfen-report " QUILLFEN_VERSION "\n") ? allParsed : writeFailed);
    case Parsed::Kind::usage:
      writeAll(STDERR_FILENO, parsed.complaint);
      writeAll(STDERR_FILENO, usageLine);
      std::exit(usageError);
    case Parsed::Kind::run: break;
  }
  if (const std::optional<std::string> refused = refusal(options)) {
    writeAll(STDERR_FILENO, *refused);
    std::exit(usageError);
  }
  if (options.document == Document::pdf && !writers.pdf && !writers.pdfBuilt) {
    writeAll(STDERR_FILENO, "quillfen-report: PDF output is not part of this build.\n");
    std::exit(usageError);
  }
  // Before any thread starts and before any handler is installed.
  if (options.document == Document::workbook && !writers.workbook) handOver("quillfen-report-workbook", argv);
  if (options.document == Document::pdf && !writers.pdf) handOver("quillfen-report-pdf", argv);

  // Before any thread starts, so that every thread inherits the blocked
  // signals and only the cleanup's watcher sees them.
  InterruptCleanup interrupts;

  // The full CSV of a batch is written as its files are read; the other
  // reports need the whole review, and one file has nothing to overlap.
  const bool streamed = options.document == Document::csv && !options.redacted && options.files.size() > 1;
  StreamedReport streamedReport(options.output, &interrupts);
  const IntakeResult result = streamed ? readFiles(options.files, 0, intakeWorkers(), streamedReport.stream())
                                       : readFiles(options.files, 0);
  const ERAReport::ReviewFindings findings = options.document == Document::summary
                                                 ? ERAReport::checkReview(result.transactions)
                                                 : ERAReport::ReviewFindings();

  bool written = true;
  bool textTooLong = false;
  bool tooLargeToSum = false;
  std::error_code reason;
  if (streamed) {
    // Nothing loaded: no report was begun.
    if (streamedReport.begun()) {
      written = streamedReport.commit();
      reason = streamedReport.error();
    }
  } else if (result.transactions.empty()) {
    // Nothing loaded: no report is written.
  } else if (options.wholeFile()) {
    const DocumentWriter writer = options.document == Document::pdf ? writers.pdf : writers.workbook;
    AtomicFile file(*options.output, &interrupts);
    std::error_code writing;
    written = file.ok() && [&] {
      const Written outcome =
          writer(result.transactions, options.redacted, *options.output, file.temporaryPath(), &interrupts, writing);
      textTooLong = outcome == Written::textTooLong;
      return outcome == Written::yes;
    }() && file.commit();
    // The writer's own reason (a full disk, a size limit) when the file gave none.
    reason = file.error() ? file.error() : writing;
  } else {
    OutputFile file = options.toStandardOutput() ? OutputFile() : OutputFile(*options.output, &interrupts);
    // The report goes out in pieces: a large one is never held whole.
    auto write = [&](std::string_view piece) { return file.write(piece); };
    if (options.document == Document::summary) {
      written = writeSummary(result.transactions, findings, options.redacted, write);
    } else if (options.document == Document::adjustments) {
      const auto table = ERAReport::adjustmentsByReason(result.transactions, options.redacted);
      tooLargeToSum = !table;
      written = table && write(ERAReport::adjustmentsCsv(*table));
    } else {
      written = ERAReport::csvInParts(result.transactions, options.redacted, write,
                                      ERAReport::thresholds::commandLinePieceSize,
                                      ERAReport::RowParts::of(ERAReport::thresholds::commandLineRowsPerPart));
    }
    written = written && file.commit();
    reason = file.error();
  }

  writeAll(STDERR_FILENO, intakeStatus(result) + "\n");
  int code = allParsed;
  if (!written) {
    writeAll(STDERR_FILENO, "The report could not be exported.\n");
    if (textTooLong) {
      writeAll(STDERR_FILENO, "A text is longer than the 32,767 characters a workbook cell holds; the CSV keeps it.\n");
    } else if (tooLargeToSum) {
      writeAll(STDERR_FILENO, std::string(ERAReport::adjustmentsTooLargeText) + "\n");
    } else if (reason) {
      const std::string name = options.toStandardOutput() ? "standard output" : *options.output;
      writeAll(STDERR_FILENO, name + ": " + reason.message() + "\n");
    }
    code = writeFailed;
  } else if (!result.failures.empty()) {
    code = someFailed;
  } else if (options.document == Document::summary && findings.any()) {
    code = needsALook;
  }
  // The model of a large file is hundreds of thousands of small allocations:
  // ending the process here, without running their destructors, lets the
  // system reclaim them at once. Everything is written by then.
  std::exit(code);
}

}  // namespace cli
