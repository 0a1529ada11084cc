// "Print…" and "Export PDF…": each asks what to put on paper, then the save
// dialog or the print dialog (with a preview first when asked for), and the
// pages are made in the background as an export is, with its bar and
// "Cancel".

#include <QPrinter>
#include <memory>
#include <string>

#include "paper/Paper.h"
#include "views/MainWindow.h"

namespace {

/// The paper's hook over the export's: the same parts, the same answer.
Paper::PaperOptions paperOptions(bool masked, const PaperProgressHook& progress, std::error_code& reason) {
  Paper::PaperOptions options;
  options.masked = masked;
  options.progress = [&progress](const Paper::PaperProgress& pages) {
    return progress(ExportProgress{pages.done, pages.total});
  };
  options.reason = &reason;
  return options;
}

}  // namespace

std::optional<Paper::Scope> MainWindow::askPaperScope(bool printing, bool& preview) {
  if (!workbench_.canExport() || !choosePaperScope_) return std::nullopt;
  std::optional<ClaimPosition> selected = workbench_.claimRows().find(workbench_.selected());
  if (selected && selected->remittance >= workbench_.transactions().size()) selected.reset();
  const std::optional<PaperAnswer> answer = choosePaperScope_(this, printing, paperChoices(selected));
  if (!answer) return std::nullopt;
  preview = answer->preview;
  return paperScope(answer->choice, selected);
}

void MainWindow::exportPdf() {
  bool preview = false;
  const std::optional<Paper::Scope> scope = askPaperScope(false, preview);
  if (!scope) return;
  const bool masked = workbench_.masked();
  workbench_.exportPdf([scope = *scope, masked](const Remittances& remittances, const std::filesystem::path& file,
                                                const PaperProgressHook& progress, std::error_code& reason) {
    // The paper the locale uses: a PDF has no printer to ask.
    Paper::PaperOptions options = paperOptions(masked, progress, reason);
    options.size = Paper::PaperSize::fromLocale;
    return Paper::pdf(remittances, scope, file, options) == Paper::PaperResult::written;
  });
}

void MainWindow::printPaper() {
  bool preview = false;
  const std::optional<Paper::Scope> scope = askPaperScope(true, preview);
  if (!scope) return;
  const bool masked = workbench_.masked();
  // Made here and configured by the dialogs, then drawn on by the worker,
  // which holds it until the pages are out.
  auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
  if (preview) {
    // The preview draws on this thread: it shows what the worker will print.
    // Held, the list stays as it is while an intake lands under the dialog.
    const std::shared_ptr<const Remittances> remittances = workbench_.sharedTransactions();
    const auto paint = [&remittances, scope, masked](QPrinter* device) {
      Paper::PaperOptions options;
      options.masked = masked;
      Paper::draw(*remittances, *scope, *device, options);
    };
    if (!previewPages_ || !previewPages_(*printer, paint, this)) return;
  }
  if (!choosePrinter_ || !choosePrinter_(*printer, this) || !workbench_.canExport()) return;
  const QString destination =
      printer->outputFormat() == QPrinter::PdfFormat ? printer->outputFileName() : printer->printerName();
  workbench_.print(
      [printer, scope = *scope, masked](const Remittances& remittances, const PaperProgressHook& progress,
                                        std::error_code& reason) {
        const Paper::PaperOptions options = paperOptions(masked, progress, reason);
        return Paper::draw(remittances, scope, *printer, options) == Paper::PaperResult::written;
      },
      destination.toStdString());
}
