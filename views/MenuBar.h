#pragma once

// The window's menu bar: File, Edit, View, Go and Help, with every command
// of the window, its key shown beside it. An item is disabled while its
// command cannot run, as the buttons are, and its key then does nothing.

#include <QMenuBar>
#include <QPointer>
#include <functional>

class QAction;
class QDialog;
class QMenu;
class Workbench;

/// What the menus' commands do: each is the window's own.
struct WindowCommands {
  std::function<void()> importFiles;
  std::function<void()> loadSample;
  std::function<void()> exportCSV;
  std::function<void()> exportRedactedCSV;
  std::function<void()> exportWorkbook;
  std::function<void()> exportPdf;
  std::function<void()> print;
  std::function<void()> clear;
  std::function<void()> quit;
  std::function<void()> copy;
  std::function<bool()> canCopy;
  std::function<void()> find;
  std::function<void()> findNext;
  std::function<void()> findPrevious;
  std::function<void(bool)> hideIdentifiers;
  std::function<void()> showFailures;
  std::function<void()> nextFinding;
  std::function<void()> previousFinding;
  std::function<void()> firstClaim;
  std::function<void()> lastClaim;
};

/// Which commands can run now.
struct CommandAvailability {
  bool importFiles = false;
  bool loadSample = false;
  bool clear = false;
  bool exportReport = false;  // each of the exports, and "Print…"
  bool masked = false;        // the switch's state
  bool find = false;          // and Find Next and Previous
  bool goToClaims = false;    // First and Last Claim
  bool findings = false;      // Next and Previous Finding
  bool failures = false;      // "Show failures…"

  friend bool operator==(const CommandAvailability&, const CommandAvailability&) = default;
};

/// Decides the availability from the state; `failures` is whether the last intake had any.
CommandAvailability commandAvailability(const Workbench& workbench, bool failures);

class MenuBar final : public QMenuBar {
  Q_OBJECT

public:
  MenuBar(WindowCommands commands, QWidget* parent);
  ~MenuBar() final;

  /// Enables the items whose command can run and shows the switch's state.
  void setAvailability(const CommandAvailability& available);
  /// Enables "Copy" when the focused view has something selected.
  void refreshCopy();
  /// Returns the widget of the window that had the keys last, the menus
  /// aside (they take the keys while they are open): what "Copy" copies from.
  QWidget* lastFocus() const { return lastFocus_.data(); }

  /// Help > Keyboard Shortcuts and About Quillfen: each window made once, then brought forward.
  void showShortcuts();
  void showAbout();

private:
  QAction* command(QMenu* menu, const QString& text, const char* name, std::function<void()> run);

  WindowCommands commands_;
  QAction* importFiles_ = nullptr;
  QAction* loadSample_ = nullptr;
  QAction* exportCSV_ = nullptr;
  QAction* exportRedactedCSV_ = nullptr;
  QAction* exportWorkbook_ = nullptr;
  QAction* exportPdf_ = nullptr;
  QAction* print_ = nullptr;
  QAction* clear_ = nullptr;
  QAction* copy_ = nullptr;
  QAction* find_ = nullptr;
  QAction* findNext_ = nullptr;
  QAction* findPrevious_ = nullptr;
  QAction* hideIdentifiers_ = nullptr;
  QAction* showFailures_ = nullptr;
  QAction* nextFinding_ = nullptr;
  QAction* previousFinding_ = nullptr;
  QAction* firstClaim_ = nullptr;
  QAction* lastClaim_ = nullptr;
  QPointer<QWidget> lastFocus_;
  QMetaObject::Connection focusWatch_;
  QPointer<QDialog> shortcuts_;
  QPointer<QDialog> about_;
};
