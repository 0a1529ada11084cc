#pragma once

// The one window: header, command row, hint, spinner, the placeholder or the
// claims table beside the details column, and the status line, all redrawn
// from the workbench state whenever it reports a change.

#include <QList>
#include <QMainWindow>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "app/Workbench.h"
#include "views/PaperDialogs.h"
#include "views/Presentation.h"

class QAction;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QVBoxLayout;
class AdjustmentsWindow;
class ClaimsTableModel;
class ClaimsTableView;
class DetailsView;
class ExportActivity;
class FailuresWindow;
class FindBar;
class MenuBar;

/// The file chooser of "Import 835 Files…": the chosen files, or nothing when cancelled.
using FileChooser = std::function<std::optional<QList<QUrl>>(QWidget* parent)>;

/// Opens a folder in the desktop's file manager, for "Show in Folder".
using FolderOpener = std::function<void(const QString& folder)>;

/// Shows a file dialog for several files of any type.
std::optional<QList<QUrl>> chooseFilesWithDialog(QWidget* parent);

/// `text` as a label of `width` pixels in `font` shows it, word-wrapped:
/// whole when it takes at most `maximumLines` lines, otherwise cut to that
/// many with "…" ending the last.
QString elidedToLines(const QString& text, const QFont& font, int width, int maximumLines);

/// The main window ("workbench") over one review state.
class MainWindow final : public QMainWindow {
  Q_OBJECT

public:
  explicit MainWindow(Workbench& workbench, QWidget* parent = nullptr);
  ~MainWindow() final;

  /// Replaces the file chooser, so that tests can answer it.
  void setFileChooser(FileChooser chooser);
  /// Replaces what "Show in Folder" opens the folder with, so that tests can see it.
  void setFolderOpener(FolderOpener opener);
  /// Replace the question what to put on paper, the print preview and the
  /// print dialog, so that tests can answer them.
  void setPaperScopeChooser(PaperScopeChooser chooser);
  void setPrintPreviewer(PrintPreviewer previewer);
  void setPrinterChooser(PrinterChooser chooser);

public slots:
  /// Opens the list of the files that failed in the last intake ("Show failures…").
  void showFailures();

protected:
  void showEvent(QShowEvent* event) final;
  void changeEvent(QEvent* event) final;
  void closeEvent(QCloseEvent* event) final;
  void dragEnterEvent(QDragEnterEvent* event) final;
  void dragMoveEvent(QDragMoveEvent* event) final;
  void dropEvent(QDropEvent* event) final;
  bool eventFilter(QObject* watched, QEvent* event) final;

private:
  void stateChanged(WorkbenchChange what);
  void refreshItems();
  ClaimDetails selectedClaimDetails() const;
  void selectionFromTable();
  void selectionToTable();
  void runImport();

  // The layout and its styles (MainWindowLayout.cpp).
  void buildContent();
  void buildHeader(QWidget* content);
  QWidget* buildPlaceholder();
  QWidget* buildSplitView();
  void applyStyles();
  void fitColumns();

  // The status line and its controls (MainWindowStatus.cpp).
  void buildStatusRow(QWidget* content, QVBoxLayout* column);
  void showStatus();
  void fitStatus();
  void refreshStatusControls();
  void sayForAMoment(const QString& text);
  void momentOver();

  // The menus' commands and the keys' focus (MainWindowCommands.cpp).
  void buildMenus();
  void claimsArrived();
  void focusTableWhenShown();
  void takeKeysToTable();
  void selectNextFinding(bool forward);
  void showAdjustments();
  void selectNextClaimWithReason(const std::string& group, const std::string& reason);
  void goToClaim(bool first);
  bool canCopy() const;
  void copyFromFocus();
  bool hasFailures() const;

  // "Print…" and "Export PDF…" (MainWindowPaper.cpp).
  std::optional<Paper::Scope> askPaperScope(bool printing, bool& preview);
  void printPaper();
  void exportPdf();

  Workbench& workbench_;
  FileChooser chooseFiles_;
  bool syncingSelection_ = false;
  bool fittingColumns_ = false;
  bool columnsResizedByUser_ = false;
  bool tableFocusPending_ = false;  // the first claims came: the table takes the keys once shown
  std::size_t claimRowsShown_ = 0;  // the claims the table had at the last change
  QString statusText_;              // the whole status; the line may show less
  FolderOpener openFolder_;
  PaperScopeChooser choosePaperScope_;
  PrintPreviewer previewPages_;
  PrinterChooser choosePrinter_;

  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QPushButton* importButton_ = nullptr;
  QPushButton* sampleButton_ = nullptr;
  QPushButton* clearButton_ = nullptr;
  QCheckBox* maskSwitch_ = nullptr;
  QPushButton* exportButton_ = nullptr;
  QPushButton* exportRedactedButton_ = nullptr;
  QHBoxLayout* commands_ = nullptr;
  QLabel* hint_ = nullptr;
  QProgressBar* spinner_ = nullptr;
  QStackedWidget* contentArea_ = nullptr;
  QWidget* placeholder_ = nullptr;
  QLabel* placeholderIcon_ = nullptr;
  QLabel* placeholderTitle_ = nullptr;
  QLabel* placeholderDescription_ = nullptr;
  QSplitter* splitView_ = nullptr;
  ClaimsTableView* table_ = nullptr;
  ClaimsTableModel* model_ = nullptr;
  DetailsView* details_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* failuresButton_ = nullptr;
  QPushButton* folderButton_ = nullptr;
  ExportActivity* exportActivity_ = nullptr;
  QAction* cancelExportAction_ = nullptr;
  FailuresWindow* failuresWindow_ = nullptr;  // made when first opened
  AdjustmentsWindow* adjustmentsWindow_ = nullptr;  // made when first opened
  MenuBar* menus_ = nullptr;
  FindBar* findBar_ = nullptr;
  QTimer* moment_ = nullptr;  // how long a passing message stays in the status line
};
