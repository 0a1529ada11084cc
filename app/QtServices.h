#pragma once

// The workbench's platform services on Qt: the thread-pool executor that
// hands results back to the interface thread, the save dialog and the
// lookup of the bundled sample.

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "app/Workbench.h"

class QObject;
class QString;
class QWidget;

namespace QtServices {

/// Runs `work` on the global thread pool and `done` with its result on the
/// interface thread, once the event loop gets to it. The result is dropped
/// when `context` is gone by then.
void runInBackground(QObject* context, std::function<IntakeResult()> work,
                     std::function<void(IntakeResult)> done);

/// The same for an export, whose result is whether the file was written.
void runExportInBackground(QObject* context, std::function<bool()> work, std::function<void(bool)> done);

/// Shows the modal save dialog for the report: "CSV (*.csv)" and "Excel
/// workbook (*.xlsx)", the type of `proposedName` chosen at first (the CSV
/// for another name). It proposes `proposedName`, whose extension follows
/// the chosen type; a name typed without extension gets the
/// type's. A typed .csv or .xlsx decides the form, otherwise the chosen type
/// does. It opens in `startFolder` when that is a folder. Nothing when cancelled.
std::optional<SaveChoice> chooseSaveLocation(QWidget* parent, std::string_view proposedName,
                                             const std::filesystem::path& startFolder = {});

/// Shows the modal save dialog for a PDF: "PDF (*.pdf)" alone, proposing
/// `proposedName` in `startFolder` when that is a folder; a name typed
/// without extension gets ".pdf". Nothing when cancelled.
std::optional<std::filesystem::path> choosePdfLocation(QWidget* parent, std::string_view proposedName,
                                                       const std::filesystem::path& startFolder = {});

/// Finds "synthetic-balanced.835" in the share/quillfen folder next to the
/// folder `applicationDir` (the install layout, mirrored by the build tree).
std::optional<std::filesystem::path> sampleLocationIn(const std::filesystem::path& applicationDir);

/// The same lookup beside the running executable.
std::optional<std::filesystem::path> sampleLocation();

/// Converts a Qt file name to a path without losing non-ASCII names.
std::filesystem::path toPath(const QString& fileName);

/// The services for a workbench on the interface thread. Intake and export
/// results are dropped once `context` is gone; the save dialog opens over the widget that
/// `dialogParent` returns at the time (none is fine).
WorkbenchServices make(QObject* context, std::function<QWidget*()> dialogParent);

}  // namespace QtServices
