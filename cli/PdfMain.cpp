// quillfen-report-pdf: quillfen-report with the paper writer linked, which
// quillfen-report runs in its place for --pdf.

#include <QtGlobal>

#include "cli/Report.h"
#include "paper/Paper.h"

namespace {

/// Standard error holds the status line and the reasons only: Qt's notes
/// to a developer (no runtime folder where there is no session) are not for
/// the command's user.
void dropQtNotes(QtMsgType, const QMessageLogContext&, const QString&) {}

cli::Written writePdf(const Remittances& remittances, bool redacted, const std::filesystem::path&,
                      const std::filesystem::path& temporary, InterruptCleanup*, std::error_code& reason) {
  Paper::PaperOptions options;
  options.size = Paper::PaperSize::fromLocale;
  options.masked = redacted;
  options.reason = &reason;
  const bool written = Paper::pdf(remittances, Paper::Scope::review(), temporary, options) ==
                       Paper::PaperResult::written;
  return written ? cli::Written::yes : cli::Written::failed;
}

}  // namespace

int main(int argc, char** argv) {
  qInstallMessageHandler(dropQtNotes);
  cli::Writers writers;
  writers.pdf = writePdf;
  writers.pdfBuilt = true;
  cli::runReport(argc, argv, writers);
}
