// workbook-pair: writes the CSV and the workbook of the same 835 files, so a
// test can compare them with an independent reader.
//
//   workbook-pair [--redacted] [--sheet-rows N] CSV XLSX FILE...
//
// --sheet-rows lowers the rows per sheet, so the split onto further sheets is
// tested without a million-row input. The process takes its locale from the
// environment, so a test can run it under a decimal comma.

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/AtomicWrite.h"
#include "app/Intake.h"
#include "report/ERAReport.h"
#include "report/Workbook.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  bool masked = false;
  ERAReport::WorkbookOptions options;
  std::vector<std::string_view> words;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--redacted") {
      masked = true;
    } else if (argument == "--sheet-rows" && i + 1 < argc) {
      options.sheetRows = std::strtoull(argv[++i], nullptr, 10);
    } else {
      words.push_back(argument);
    }
  }
  if (words.size() < 3) {
    std::fprintf(stderr, "usage: workbook-pair [--redacted] [--sheet-rows N] CSV XLSX FILE...\n");
    return 2;
  }
  std::vector<std::filesystem::path> files(words.begin() + 2, words.end());
  const IntakeResult intake = readFiles(files, 0);
  if (!intake.failures.empty() || intake.transactions.empty()) {
    std::fprintf(stderr, "workbook-pair: %s\n", intakeStatus(intake).c_str());
    return 1;
  }
  if (!writeFileAtomically(words[0], ERAReport::csv(intake.transactions, masked))) return 3;
  const bool written = produceFileAtomically(words[1], [&](const std::filesystem::path& temporary) {
    return ERAReport::workbook(intake.transactions, masked, temporary, options) == ERAReport::WorkbookResult::written;
  });
  return written ? 0 : 3;
}
