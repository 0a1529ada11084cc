/*
 * Builds the window's menus once and afterwards only switches their items on and off. The
 * constructor takes the commands as functions and hands them through one helper that makes each
 * action with its object name and window-wide key. commandAvailability turns the workbench's state
 * into flags, and setAvailability puts those flags on the actions. "Copy" stands apart: its state
 * is asked for as the Edit menu opens, and the widget that last had the focus is remembered,
 * because an open menu takes the keys itself. The help windows are made on first use and kept.
 */
#include "views/MenuBar.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <utility>

#include "app/Workbench.h"
#include "views/HelpWindows.h"
#include "views/PaperScope.h"
#include "views/Presentation.h"
#include "views/Styles.h"

namespace {

// The label with its menu letter after the "&" that marks it.
QString withLetter(std::string_view label, qsizetype letter) {
  // The position counts UTF-16 units from 0: 7 in "Export PDF…" gives "Export &PDF…", with P as
  // the letter. A label whose wording changes needs its position changed with it; a position past
  // the end would pad the text with blanks.
  QString text = qText(label);
  text.insert(letter, u'&');
  return text;
}

void bringForward(QDialog* window) {
  // show() alone can leave an already open window behind the others, so it is raised and activated
  // as well.
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace

CommandAvailability commandAvailability(const Workbench& workbench, bool failures) {
  CommandAvailability available;
  available.importFiles = workbench.canImport() && !workbench.importing();
  available.loadSample = workbench.canLoadSample();
  available.clear = workbench.canClear();
  available.exportReport = workbench.canExport();
  available.masked = workbench.masked();
  available.find = !workbench.transactions().empty();
  // Transactions can be there without a claim among them, so moving to claims asks for rows where
  // Find asks only for transactions.
  available.goToClaims = workbench.claimRows().size() > 0;
  // Follows the claims, not the findings: with claims but nothing to find, the two items stay
  // enabled.
  available.findings = available.goToClaims;
  available.failures = failures;
  return available;
}

// The body must read commands_, since the parameter has been moved from. command() takes its
// function by value, so the actions keep copies; hideIdentifiers and canCopy are looked up in
// commands_ at the moment they are needed.
MenuBar::MenuBar(WindowCommands commands, QWidget* parent) : QMenuBar(parent), commands_(std::move(commands)) {
  setObjectName(QStringLiteral("menuBar"));
  setAccessibleName(QStringLiteral("Menu bar"));

  QMenu* file = addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("fileMenu"));
  importFiles_ = command(file, withLetter(WindowText::importFiles, 0), "importAction", commands_.importFiles);
  // setShortcuts takes the whole list of keys the platform binds to a standard command, where
  // setShortcut sets exactly one.
  importFiles_->setShortcuts(QKeySequence::Open);
  loadSample_ = command(file, withLetter(WindowText::loadSample, 5), "loadSampleAction", commands_.loadSample);
  file->addSeparator();
  exportCSV_ = command(file, withLetter(WindowText::exportCSV, 7), "exportCSVAction", commands_.exportCSV);
  exportRedactedCSV_ = command(file, withLetter(WindowText::exportRedactedCSV, 7), "exportRedactedCSVAction",
                               commands_.exportRedactedCSV);
  exportWorkbook_ = command(file, QStringLiteral("Export &Workbook\u2026"), "exportWorkbookAction",
                            commands_.exportWorkbook);
  exportPdf_ = command(file, withLetter(WindowText::exportPdfCommand, 7), "exportPdfAction", commands_.exportPdf);
  print_ = command(file, withLetter(WindowText::printCommand, 0), "printAction", commands_.print);
  print_->setShortcuts(QKeySequence::Print);
  file->addSeparator();
  clear_ = command(file, withLetter(WindowText::clear, 1), "clearAction", commands_.clear);
  file->addSeparator();
  QAction* quit = command(file, QStringLiteral("&Quit"), "quitAction", commands_.quit);
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  quit->setMenuRole(QAction::QuitRole);

  QMenu* edit = addMenu(QStringLiteral("&Edit"));
  edit->setObjectName(QStringLiteral("editMenu"));
  copy_ = command(edit, QStringLiteral("&Copy"), "copyAction", commands_.copy);
  copy_->setShortcuts(QKeySequence::Copy);
  edit->addSeparator();
  find_ = command(edit, QStringLiteral("&Find\u2026"), "findAction", commands_.find);
  find_->setShortcuts(QKeySequence::Find);
  findNext_ = command(edit, QStringLiteral("Find &Next"), "findNextAction", commands_.findNext);
  findNext_->setShortcuts(QKeySequence::FindNext);
  findPrevious_ = command(edit, QStringLiteral("Find &Previous"), "findPreviousAction", commands_.findPrevious);
  findPrevious_->setShortcuts(QKeySequence::FindPrevious);
  // Whether there is a selection to copy depends on the focus: asked as the menu opens.
  connect(edit, &QMenu::aboutToShow, this, &MenuBar::refreshCopy);

  QMenu* view = addMenu(QStringLiteral("&View"));
  view->setObjectName(QStringLiteral("viewMenu"));
  // No function is given here: command() connects one without arguments, and this command needs
  // the new state, which toggled carries.
  hideIdentifiers_ = command(view, withLetter(WindowText::hideIdentifiers, 0), "hideIdentifiersAction", {});
  hideIdentifiers_->setCheckable(true);
  connect(hideIdentifiers_, &QAction::toggled, this, [this](bool on) {
    if (commands_.hideIdentifiers) commands_.hideIdentifiers(on);
  });
  view->addSeparator();
  showFailures_ = command(view, QStringLiteral("Show &failures\u2026"), "showFailuresAction", commands_.showFailures);

  QMenu* go = addMenu(QStringLiteral("&Go"));
  go->setObjectName(QStringLiteral("goMenu"));
  nextFinding_ = command(go, QStringLiteral("&Next Finding"), "nextFindingAction", commands_.nextFinding);
  nextFinding_->setShortcut(QKeySequence(Qt::Key_F8));
  previousFinding_ =
      command(go, QStringLiteral("&Previous Finding"), "previousFindingAction", commands_.previousFinding);
  previousFinding_->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F8));
  go->addSeparator();
  firstClaim_ = command(go, QStringLiteral("&First Claim"), "firstClaimAction", commands_.firstClaim);
  firstClaim_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Home));
  lastClaim_ = command(go, QStringLiteral("&Last Claim"), "lastClaimAction", commands_.lastClaim);
  lastClaim_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_End));

  QMenu* help = addMenu(QStringLiteral("&Help"));
  help->setObjectName(QStringLiteral("helpMenu"));
  command(help, QStringLiteral("&Keyboard Shortcuts"), "shortcutsAction", [this] { showShortcuts(); });
  QAction* about = command(help, QStringLiteral("&About Quillfen"), "aboutAction", [this] { showAbout(); });
  about->setMenuRole(QAction::AboutRole);

  // The titles hold the mark for the menu letter, so it is taken out of the spoken name: "&File"
  // is read as "File".
  for (QMenu* menu : {file, edit, view, go, help}) menu->setAccessibleName(menu->title().remove(u'&'));

  // A null widget, as when the application loses the focus, leaves the last one standing.
  // isAncestorOf stops at the window's border, so the fields of a dialog are not taken either.
  focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    QWidget* top = window();
    if (now != nullptr && top != nullptr && top->isAncestorOf(now) && qobject_cast<QMenuBar*>(now) == nullptr &&
        qobject_cast<QMenu*>(now) == nullptr) {
      lastFocus_ = now;
    }
  });
}

// Left to its context object, the connection would end only in the QObject destructor, when
// lastFocus_ is already destroyed and the handler could still write to it.
MenuBar::~MenuBar() {
  // The window's focus moves while it goes, after this part of it is gone.
  disconnect(focusWatch_);
}

QAction* MenuBar::command(QMenu* menu, const QString& text, const char* name, std::function<void()> run) {
  QAction* action = menu->addAction(text);
  action->setObjectName(QLatin1String(name));
  // Read out without the menu letter's mark.
  action->setToolTip(QString(text).remove(u'&'));
  // The keys work wherever the focus is in the window, menu shown or not.
  action->setShortcutContext(Qt::WindowShortcut);
  // An empty function is left unconnected, since calling it would throw.
  if (run) connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
  return action;
}

void MenuBar::setAvailability(const CommandAvailability& available) {
  importFiles_->setEnabled(available.importFiles);
  loadSample_->setEnabled(available.loadSample);
  clear_->setEnabled(available.clear);
  for (QAction* action : {exportCSV_, exportRedactedCSV_, exportWorkbook_, exportPdf_, print_}) {
    action->setEnabled(available.exportReport);
  }
  for (QAction* action : {find_, findNext_, findPrevious_}) action->setEnabled(available.find);
  for (QAction* action : {nextFinding_, previousFinding_}) action->setEnabled(available.findings);
  for (QAction* action : {firstClaim_, lastClaim_}) action->setEnabled(available.goToClaims);
  showFailures_->setEnabled(available.failures);
  // setChecked emits toggled, which would run the hide command for a state that is only being
  // shown. The blocker holds until the function returns.
  const QSignalBlocker quiet(hideIdentifiers_);
  hideIdentifiers_->setChecked(available.masked);
}

// A missing canCopy disables the item just as a false answer does.
void MenuBar::refreshCopy() { copy_->setEnabled(commands_.canCopy && commands_.canCopy()); }

void MenuBar::showShortcuts() {
  // The QPointer turns null when the window is destroyed, and the next call then makes a new one.
  if (!shortcuts_) shortcuts_ = makeShortcutsWindow(window());
  bringForward(shortcuts_);
}

void MenuBar::showAbout() {
  if (!about_) about_ = makeAboutWindow(window());
  bringForward(about_);
}
