// quillfen-report: reads 835 files as the window does and writes the report,
// as CSV or as a spreadsheet workbook.

#include <sys/stat.h>  // stat
#include <unistd.h>    // STDOUT_FILENO, STDERR_FILENO

#include <algorithm>
#include <atomic>
#include <csignal>  // signal, SIGPIPE
#include <cstdlib>  // exit
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "QuillfenVersion.h"
#include "app/AtomicWrite.h"
#include "app/Intake.h"
#include "report/AdjustmentsCsv.h"
#include "report/ERAReport.h"
#include "report/Reconciliation.h"
#include "report/Thresholds.h"
#include "report/Workbook.h"

namespace {

constexpr std::string_view usageLine =
    "usage: quillfen-report [--redacted] [--summary | --xlsx | --adjustments] [--output FILE] FILE...\n";

constexpr std::string_view helpText =
    "\n"
    "Reads the 835 files as one batch and writes the CSV report of every\n"
    "remittance that parsed to standard output.\n"
    "\n"
    "  --redacted     leave out names, identifiers, control numbers, references\n"
    "                 and dates\n"
    "  --summary      instead of the CSV, one line per payment: its title,\n"
    "                 amounts, provider adjustments, \"Balanced\" or the\n"
    "                 variance, how many of its claims do not balance and\n"
    "                 which earlier payment it repeats; then a last line\n"
    "                 with the counts of all payments\n"
    "  --xlsx         write the report as an Excel workbook instead of the CSV,\n"
    "                 with every identifier kept exactly; needs --output FILE\n"
    "  --adjustments  instead of the report, the adjustments of every claim and\n"
    "                 service line summed by group and reason code, then the\n"
    "                 provider adjustments by reason, as a CSV document; with\n"
    "                 --redacted a code the report would not keep is empty\n"
    "  --output FILE  write the report to FILE, replacing it atomically; a\n"
    "                 pipe, terminal or \"-\" (standard output) is written as\n"
    "                 it goes\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "\n"
    "The status line goes to standard error. Exit status: 0 when every file\n"
    "parsed, 1 when a file failed, 2 on a usage error, 3 when the report could\n"
    "not be written, 4 with --summary when every file parsed but a payment\n"
    "has a variance, repeats an earlier one or has a claim that does not\n"
    "balance. When nothing loaded, no report is written.\n";

using ERAReport::thresholds::claimsFormattedAlone;
using ERAReport::thresholds::commandLinePieceSize;
using ERAReport::thresholds::commandLineRowsPerPart;
using ERAReport::thresholds::formattedAlonePieceSize;
using ERAReport::thresholds::reservedBytesPerRow;

enum ExitCode { allParsed = 0, someFailed = 1, usageError = 2, writeFailed = 3, needsALook = 4 };

struct Options {
  bool redacted = false;
  bool summary = false;
  bool adjustments = false;
  bool workbook = false;
  std::optional<std::string> output;  // absent or "-": standard output
  std::vector<std::filesystem::path> files;
};

enum class Parsed { run, help, version, usage, workbookToStandardOutput };

Parsed parseArguments(int argc, char** argv, Options& options) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (optionsEnded || argument == "-" || !argument.starts_with("-")) {
      options.files.emplace_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help") {
      return Parsed::help;
    } else if (argument == "--version") {
      return Parsed::version;
    } else if (argument == "--redacted") {
      options.redacted = true;
    } else if (argument == "--summary") {
      options.summary = true;
    } else if (argument == "--adjustments") {
      options.adjustments = true;
    } else if (argument == "--xlsx") {
      options.workbook = true;
    } else if (argument == "--output") {
      if (i + 1 >= argc) return Parsed::usage;
      options.output = argv[++i];
    } else {
      return Parsed::usage;
    }
  }
  const int reports = int{options.summary} + int{options.workbook} + int{options.adjustments};
  if (options.files.empty() || reports > 1) return Parsed::usage;
  if (options.workbook && (!options.output || *options.output == "-")) return Parsed::workbookToStandardOutput;
  return Parsed::run;
}

/// One line per payment, with the texts of the window's reconciliation
/// panel and its findings, then the panel's summary line, handed to `write`
/// in pieces: a review of a million payments is never held as one text.
/// False when a write failed.
template <class Write>
bool writeSummary(const Remittances& transactions, const ERAReport::ReviewFindings& findings,
                  bool redacted, const Write& write) {
  constexpr std::string_view dot = " \u00B7 ";
  std::string text;
  for (std::size_t i = 0; i < transactions.size(); ++i) {
    if (text.size() >= commandLinePieceSize) {
      if (!write(std::string_view(text))) return false;
      text.clear();
    }
    const ERAReport::ReconciliationBlock block = ERAReport::reconciliationBlock(transactions[i], i, redacted);
    for (const std::string* part : {&block.title, &block.amounts, &block.providerAdjustments}) {
      text += *part;
      text += dot;
    }
    text += block.status;
    const ERAReport::PaymentFindings& found = findings.payments[i];
    if (!found.unbalancedClaims.empty()) {
      text += dot;
      text += ERAReport::unbalancedClaimsText(found.unbalancedClaims.size());
    }
    if (found.repeats) {
      text += dot;
      text += ERAReport::samePaymentText(*found.repeats, true);
    }
    if (!found.deniedClaims.empty()) {
      text += dot;
      text += ERAReport::deniedClaimsText(found.deniedClaims.size());
    }
    if (found.reversals != 0) {
      text += dot;
      text += ERAReport::reversalsText(found.reversals);
    }
    text += '\n';
  }
  text += ERAReport::reviewSummary(findings);
  text += '\n';
  return write(std::string_view(text));
}

/// The input that the output already is (another name or a hard link
/// included), which writing the report would destroy.
const std::filesystem::path* inputAtOutput(const Options& options) {
  struct stat output {};
  if (!options.output || *options.output == "-" || ::stat(options.output->c_str(), &output) != 0) return nullptr;
  for (const std::filesystem::path& file : options.files) {
    struct stat input {};
    if (::stat(file.c_str(), &input) == 0 && input.st_dev == output.st_dev && input.st_ino == output.st_ino) {
      return &file;
    }
  }
  return nullptr;
}

/// Whether `output` is an existing remittance file by its name: with a glob
/// such as `--output incoming/*.835` the first file becomes the output.
bool outputIsRemittance(const Options& options) {
  if (!options.output || *options.output == "-") return false;
  std::string extension = std::filesystem::path(*options.output).extension().string();
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  struct stat output {};
  return (extension == ".835" || extension == ".edi") && ::stat(options.output->c_str(), &output) == 0 &&
         S_ISREG(output.st_mode);
}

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

/// The full CSV report of a batch, written as its files are read: a small
/// file's rows are formatted on the thread that read it, at once, and its
/// model freed, and the files are written in list order while later ones
/// are still being read. The bytes are those of ERAReport::csvInParts over
/// the whole batch.
class StreamedReport {
public:
  StreamedReport(const Options& options, InterruptCleanup* interrupts)
      : options_(options), interrupts_(interrupts), prefix_(ERAReport::csv({}, false)) {}

  IntakeStream stream() {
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

  /// Whether anything loaded, so that a report was begun.
  bool begun() const { return file_.has_value(); }
  /// Commits the report begun; false when a write failed.
  bool commit() { return !failed_.load() && file_->commit(); }
  std::error_code error() const { return file_->error(); }

private:
  /// Opens the output and writes the byte order mark and the header, once.
  bool open() {
    if (!file_) {
      const bool toStandardOutput = !options_.output || *options_.output == "-";
      if (toStandardOutput) {
        file_.emplace();
      } else {
        file_.emplace(*options_.output, interrupts_);
      }
      if (!file_->write(prefix_)) failed_.store(true);
    }
    return !failed_.load();
  }

  /// `write` for the bytes of a document after its byte order mark and header.
  std::function<bool(std::string_view)> rowsOnly(std::function<bool(std::string_view)> write) const {
    return [write = std::move(write), skip = prefix_.size()](std::string_view piece) mutable {
      const std::size_t n = std::min(skip, piece.size());
      skip -= n;
      piece.remove_prefix(n);
      return piece.empty() || write(piece);
    };
  }

  const Options& options_;
  InterruptCleanup* interrupts_;
  const std::string prefix_;  // the byte order mark and the header line
  std::optional<OutputFile> file_;
  std::atomic<bool> failed_{false};
  std::vector<Remittances> kept_;  // the files written from their remittances
};

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts, so that every thread inherits the blocked
  // signals and only the cleanup's watcher sees them.
  InterruptCleanup interrupts;
  // A closed pipe on standard output must be a failed write, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);

  Options options;
  switch (parseArguments(argc, argv, options)) {
    case Parsed::help:
      if (!writeAll(STDOUT_FILENO, usageLine) || !writeAll(STDOUT_FILENO, helpText)) return writeFailed;
      return allParsed;
    case Parsed::version:
      if (!writeAll(STDOUT_FILENO, "quillfen-report " QUILLFEN_VERSION "\n")) return writeFailed;
      return allParsed;
    case Parsed::usage:
      writeAll(STDERR_FILENO, usageLine);
      return usageError;
    case Parsed::workbookToStandardOutput:
      writeAll(STDERR_FILENO, "quillfen-report: --xlsx needs --output FILE; a workbook is not written to standard output.\n");
      return usageError;
    case Parsed::run:
      break;
  }
  if (const std::filesystem::path* input = inputAtOutput(options)) {
    writeAll(STDERR_FILENO, "quillfen-report: the output " + *options.output + " is the input file " + input->string() +
                                "; nothing is written.\n");
    return usageError;
  }
  if (outputIsRemittance(options)) {
    writeAll(STDERR_FILENO, "quillfen-report: the output " + *options.output + " is an 835 file; nothing is written.\n");
    return usageError;
  }
  // A workbook is built by seeking in its file; a pipe or terminal has none.
  if (options.workbook && isStream(*options.output)) {
    writeAll(STDERR_FILENO, "quillfen-report: --xlsx needs --output FILE; " + *options.output + " is not a file.\n");
    return usageError;
  }

  // The full CSV of a batch is written as its files are read; the other
  // reports need the whole review, and one file has nothing to overlap.
  const bool streamed = !options.summary && !options.workbook && !options.adjustments && !options.redacted &&
                        options.files.size() > 1;
  StreamedReport streamedReport(options, &interrupts);
  const IntakeResult result = streamed ? readFiles(options.files, 0, intakeWorkers(), streamedReport.stream())
                                       : readFiles(options.files, 0);
  const ERAReport::ReviewFindings findings =
      options.summary ? ERAReport::checkReview(result.transactions) : ERAReport::ReviewFindings();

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
  } else if (options.workbook) {
    AtomicFile file(*options.output, &interrupts);
    // The writer's own scratch files go where a signal can find them too.
    const ScratchFolder scratch(*options.output, &interrupts);
    ERAReport::WorkbookOptions workbookOptions;
    workbookOptions.scratchFolder = scratch.path();
    written = file.ok() && [&] {
      const ERAReport::WorkbookResult outcome =
          ERAReport::workbook(result.transactions, options.redacted, file.temporaryPath(), workbookOptions);
      textTooLong = outcome == ERAReport::WorkbookResult::textTooLong;
      return outcome == ERAReport::WorkbookResult::written;
    }() && file.commit();
    reason = file.error();
  } else {
    const bool toStandardOutput = !options.output || *options.output == "-";
    OutputFile file = toStandardOutput ? OutputFile() : OutputFile(*options.output, &interrupts);
    // The report goes out in pieces: a large one is never held whole.
    auto write = [&](std::string_view piece) { return file.write(piece); };
    if (options.summary) {
      written = writeSummary(result.transactions, findings, options.redacted, write);
    } else if (options.adjustments) {
      const auto table = ERAReport::adjustmentsByReason(result.transactions, options.redacted);
      tooLargeToSum = !table;
      written = table && write(ERAReport::adjustmentsCsv(*table));
    } else {
      written = ERAReport::csvInParts(result.transactions, options.redacted, write, commandLinePieceSize,
                                        ERAReport::RowParts::of(commandLineRowsPerPart));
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
      const std::string name = options.output && *options.output != "-" ? *options.output : "standard output";
      writeAll(STDERR_FILENO, name + ": " + reason.message() + "\n");
    }
    code = writeFailed;
  } else if (!result.failures.empty()) {
    code = someFailed;
  } else if (options.summary && findings.any()) {
    code = needsALook;
  }
  // The model of a large file is hundreds of thousands of small allocations:
  // ending the process here, without running their destructors, lets the
  // system reclaim them at once. Everything is written by then.
  std::exit(code);
}
