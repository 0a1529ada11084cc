// quillfen-report: reads 835 files as the window does and writes the report,
// as CSV or as a spreadsheet workbook.

#include <unistd.h>  // STDOUT_FILENO, STDERR_FILENO

#include <csignal>  // signal, SIGPIPE
#include <cstdlib>  // exit
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuillfenVersion.h"
#include "app/AtomicWrite.h"
#include "app/Intake.h"
#include "report/ERAReport.h"
#include "report/Reconciliation.h"
#include "report/Workbook.h"

namespace {

constexpr std::string_view usageLine =
    "usage: quillfen-report [--redacted] [--summary | --xlsx] [--output FILE] FILE...\n";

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
    "  --output FILE  write the report to FILE, replacing it atomically\n"
    "                 (\"-\" is standard output)\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "\n"
    "The status line goes to standard error. Exit status: 0 when every file\n"
    "parsed, 1 when a file failed, 2 on a usage error, 3 when the report could\n"
    "not be written, 4 with --summary when every file parsed but a payment\n"
    "has a variance, repeats an earlier one or has a claim that does not\n"
    "balance. When nothing loaded, no report is written.\n";

enum ExitCode { allParsed = 0, someFailed = 1, usageError = 2, writeFailed = 3, needsALook = 4 };

struct Options {
  bool redacted = false;
  bool summary = false;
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
    } else if (argument == "--xlsx") {
      options.workbook = true;
    } else if (argument == "--output") {
      if (i + 1 >= argc) return Parsed::usage;
      options.output = argv[++i];
    } else {
      return Parsed::usage;
    }
  }
  if (options.files.empty() || (options.workbook && options.summary)) return Parsed::usage;
  if (options.workbook && (!options.output || *options.output == "-")) return Parsed::workbookToStandardOutput;
  return Parsed::run;
}

/// One line per payment, with the texts of the window's reconciliation
/// panel and its findings, then the panel's summary line.
std::string summary(const std::vector<Remittance>& transactions, const ERAReport::ReviewFindings& findings,
                    bool redacted) {
  constexpr std::string_view dot = " \u00B7 ";
  std::string text;
  for (std::size_t i = 0; i < transactions.size(); ++i) {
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
      // Mid-line, so in lower case: "same payment as Payment N".
      std::string same = ERAReport::samePaymentText(*found.repeats);
      same[0] = 's';
      text += dot;
      text += same;
    }
    text += '\n';
  }
  text += ERAReport::reviewSummary(findings);
  text += '\n';
  return text;
}

}  // namespace

int main(int argc, char** argv) {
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

  const IntakeResult result = readFiles(options.files, 0);
  const ERAReport::ReviewFindings findings =
      options.summary ? ERAReport::checkReview(result.transactions) : ERAReport::ReviewFindings();

  bool written = true;
  bool textTooLong = false;
  if (result.transactions.empty()) {
    // Nothing loaded: no report is written.
  } else if (options.workbook) {
    written = produceFileAtomically(*options.output, [&](const std::filesystem::path& temporary) {
      const ERAReport::WorkbookResult outcome = ERAReport::workbook(result.transactions, options.redacted, temporary);
      textTooLong = outcome == ERAReport::WorkbookResult::textTooLong;
      return outcome == ERAReport::WorkbookResult::written;
    });
  } else {
    const bool toStandardOutput = !options.output || *options.output == "-";
    std::optional<AtomicFile> file;
    if (!toStandardOutput) file.emplace(*options.output);
    // The report goes out in pieces: a large one is never held whole.
    auto write = [&](std::string_view piece) {
      return toStandardOutput ? writeAll(STDOUT_FILENO, piece) : file->write(piece);
    };
    if (options.summary) {
      written = write(summary(result.transactions, findings, options.redacted));
    } else {
      written = ERAReport::csv(result.transactions, options.redacted, write);
    }
    if (file) written = written && file->commit();
  }

  writeAll(STDERR_FILENO, intakeStatus(result) + "\n");
  int code = allParsed;
  if (!written) {
    writeAll(STDERR_FILENO, "The report could not be exported.\n");
    if (textTooLong) {
      writeAll(STDERR_FILENO, "A text is longer than the 32,767 characters a workbook cell holds; the CSV keeps it.\n");
    }
    code = writeFailed;
  } else if (!result.errors.empty()) {
    code = someFailed;
  } else if (options.summary && findings.any()) {
    code = needsALook;
  }
  // The model of a large file is hundreds of thousands of small allocations:
  // ending the process here, without running their destructors, lets the
  // system reclaim them at once. Everything is written by then.
  std::exit(code);
}
