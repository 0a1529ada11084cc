/*
 * Turns the command line into Options in one pass from left to right and tells the caller, through
 * the returned Parsed, whether to run, show a text or report a usage error. Options are filled in
 * as they are met, so they are complete only when the kind is run. The rules that need the whole
 * line, at least one file and at most one kind of document, are checked after the last argument.
 * No file is looked at here.
 */
#include "cli/Arguments.h"

namespace cli {

const std::string_view usageLine =
    "usage: quillfen-report [--redacted] [--summary | --xlsx | --pdf | --adjustments] [--force] [--output FILE] "
    "FILE...\n";

const std::string_view helpText =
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
    "  --pdf          write every payment as a paper remittance in a PDF\n"
    "                 document instead of the CSV; needs --output FILE\n"
    "  --adjustments  instead of the report, the adjustments of every claim and\n"
    "                 service line summed by group and reason code, then the\n"
    "                 provider adjustments by reason, as a CSV document; with\n"
    "                 --redacted a code the report would not keep is empty\n"
    "  --output FILE  write the report to FILE, replacing it atomically; a\n"
    "                 pipe, terminal or \"-\" (standard output) is written as\n"
    "                 it goes; --output=FILE is the same\n"
    "  --force        replace FILE even when it is an 835 file\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "\n"
    "The output is never one of the input files, standard output included,\n"
    "and an existing 835 file (one that begins with \"ISA\", or is named\n"
    "*.835 or *.edi) is only replaced with --force. A link is followed: the\n"
    "file it names is replaced.\n"
    "\n"
    "The status line goes to standard error. Exit status: 0 when every file\n"
    "parsed, 1 when a file failed, 2 on a usage error, 3 when the report could\n"
    "not be written, 4 with --summary when every file parsed but a payment\n"
    "has a variance, repeats an earlier one or has a claim that does not\n"
    "balance. When nothing loaded, no report is written.\n";

// Any document but a PDF gives "--xlsx", so ask only for one that wholeFile() accepts.
std::string_view documentOption(Document document) { return document == Document::pdf ? "--pdf" : "--xlsx"; }

Parsed parseArguments(int argc, char** argv, Options& options) {
  // An empty complaint stays empty, so that the usage line stands alone; any other gets the
  // program's name in front and a line end.
  const auto usage = [](std::string complaint) {
    return Parsed{Parsed::Kind::usage, complaint.empty() ? complaint : "quillfen-report: " + complaint + "\n"};
  };
  // Returns false when an output was already named, which the callers turn into a usage error.
  const auto setOutput = [&options](std::string_view name) {
    const bool again = options.output.has_value();
    options.output = std::string(name);
    return !again;
  };
  bool optionsEnded = false;
  // Counts options, not different documents: "--xlsx --xlsx" makes 2 and is refused like "--xlsx
  // --pdf".
  int documents = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // A lone "-" is taken as a file name, and after "--" so is everything else: "-- --force" names
    // a file called "--force".
    if (optionsEnded || argument == "-" || !argument.starts_with("-")) {
      options.files.emplace_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help") {
      // Returns at once, so what follows is not checked: "--help --bogus" shows the help, while
      // "--bogus --help" is a usage error.
      return {Parsed::Kind::help, {}};
    } else if (argument == "--version") {
      return {Parsed::Kind::version, {}};
    } else if (argument == "--redacted") {
      options.redacted = true;
    } else if (argument == "--force") {
      options.force = true;
    } else if (argument == "--summary" || argument == "--adjustments" || argument == "--xlsx" || argument == "--pdf") {
      ++documents;
      options.document = argument == "--summary"       ? Document::summary
                         : argument == "--adjustments" ? Document::adjustments
                         : argument == "--xlsx"        ? Document::workbook
                                                       : Document::pdf;
    } else if (argument == "--output") {
      // The next argument is the name whatever it looks like: "--output --force" writes to a file
      // called "--force" and forces nothing.
      if (i + 1 >= argc) return usage("--output needs a file name");
      if (!setOutput(argv[++i])) return usage("--output is given twice");
    } else if (argument.starts_with("--output=")) {
      // Cut at the first equals sign only, so "--output=a=b" names the file "a=b".
      const std::string_view name = argument.substr(argument.find('=') + 1);
      if (name.empty()) return usage("--output needs a file name");
      if (!setOutput(name)) return usage("--output is given twice");
    } else {
      // Options match as a whole, so "--summary=1" ends here too.
      return usage("unknown option " + std::string(argument));
    }
  }
  // Checked last, so that --help and --version work without a file.
  if (options.files.empty() || documents > 1) return usage({});
  return {};
}

}  // namespace cli
