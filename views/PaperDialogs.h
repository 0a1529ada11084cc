#pragma once

// The dialogs of "Print…" and "Export PDF…": the question what to put on
// paper, the print preview and the print dialog, each replaceable so that
// tests can answer it.

#include <functional>
#include <optional>

#include "views/PaperScope.h"

class QPrinter;
class QWidget;

/// What the question answered: the choice, and for print whether the pages
/// are to be previewed before the print dialog.
struct PaperAnswer {
  PaperChoice choice = PaperChoice::review;
  bool preview = false;
};

/// Asks what to put on paper, for print (`printing`, which offers
/// "Preview…") or for a PDF; nothing when cancelled.
using PaperScopeChooser =
    std::function<std::optional<PaperAnswer>(QWidget* parent, bool printing, const PaperChoices& choices)>;

/// Shows the pages that `paint` draws onto `printer`; whether the user went
/// on to print them.
using PrintPreviewer =
    std::function<bool(QPrinter& printer, const std::function<void(QPrinter*)>& paint, QWidget* parent)>;

/// The print dialog over `printer`; whether it was accepted.
using PrinterChooser = std::function<bool(QPrinter& printer, QWidget* parent)>;

/// The question as a small modal dialog: three choices, the preferred one
/// checked, those that need a selected claim disabled without one.
std::optional<PaperAnswer> chooseScopeWithDialog(QWidget* parent, bool printing, const PaperChoices& choices);

/// The print preview as a modal dialog with "Print…" and "Close".
bool previewWithDialog(QPrinter& printer, const std::function<void(QPrinter*)>& paint, QWidget* parent);

/// The platform's print dialog.
bool choosePrinterWithDialog(QPrinter& printer, QWidget* parent);
