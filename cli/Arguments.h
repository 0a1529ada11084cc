#pragma once

// What the command line asks for: the options, the files, and the texts of
// --help and of a usage error.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

enum ExitCode { allParsed = 0, someFailed = 1, usageError = 2, writeFailed = 3, needsALook = 4 };

enum class Document { csv, summary, adjustments, workbook, pdf };

struct Options {
  bool redacted = false;
  bool force = false;  // replaces an existing 835 file named as the output
  Document document = Document::csv;
  std::optional<std::string> output;  // absent or "-": standard output
  std::vector<std::filesystem::path> files;

  bool toStandardOutput() const { return !output || *output == "-"; }
  /// A workbook or a PDF, which is built whole in a file and never streamed.
  bool wholeFile() const { return document == Document::workbook || document == Document::pdf; }
};

struct Parsed {
  enum class Kind { run, help, version, usage };
  Kind kind = Kind::run;
  /// For a usage error, the line before the usage line; empty when the usage
  /// line says it all.
  std::string complaint;
};

Parsed parseArguments(int argc, char** argv, Options& options);

/// The option that names the document, as typed: "--xlsx" or "--pdf".
std::string_view documentOption(Document document);

extern const std::string_view usageLine;
extern const std::string_view helpText;

}  // namespace cli
