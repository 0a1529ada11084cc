// quillfen-report-workbook: quillfen-report with the workbook writer linked,
// which quillfen-report runs in its place for --xlsx.

#include "cli/Report.h"
#include "report/Workbook.h"

namespace {

// The unnamed path and the cleanup go unused: the workbook is written straight to `temporary`.
cli::Written writeWorkbook(const Remittances& remittances, bool redacted, const std::filesystem::path&,
                           const std::filesystem::path& temporary, InterruptCleanup*, std::error_code& reason) {
  ERAReport::WorkbookOptions options;
  // Points at the caller's own error code, so whatever the workbook writer stores there reaches
  // the caller.
  options.reason = &reason;
  switch (ERAReport::workbook(remittances, redacted, temporary, options)) {
    case ERAReport::WorkbookResult::written: return cli::Written::yes;
    case ERAReport::WorkbookResult::textTooLong: return cli::Written::textTooLong;
    case ERAReport::WorkbookResult::failed:
    // A stopped write counts as failed, through the return after the switch.
    case ERAReport::WorkbookResult::stopped: break;
  }
  return cli::Written::failed;
}

}  // namespace

int main(int argc, char** argv) {
  cli::Writers writers;
  writers.workbook = writeWorkbook;
  cli::runReport(argc, argv, writers);
}
