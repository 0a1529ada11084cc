// The menu bar: every command with its key and name, disabled with its
// button, the commands only it has (the workbook, Go, Copy, Help), and
// where the keys go once a command has selected a claim.

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTimer>

#include "QuillfenVersion.h"
#include "tests/views/WindowFixture.h"
#include "views/HelpWindows.h"
#include "views/KeyboardShortcuts.h"

namespace {

using fixture::child;
using fixture::lines;

// The tests find a command by the object name of its QAction and then either trigger it or press
// its key. Renaming an action in the window therefore breaks these lookups, even when its label
// stays the same.
class Menus : public fixture::WindowTest {
protected:
  QAction* action(const char* name) { return child<QAction>(*window_, name); }

  /// The menus as shown: one line per item, its label and its key.
  QStringList dumpMenus() {
    // The list follows the order of the menu bar and of the items in each menu, so an expected
    // list has to name them in that order.
    QStringList shown;
    for (QAction* entry : window_->menuBar()->actions()) {
      // The ampersand marks the mnemonic letter and is not part of the label a user reads. text()
      // returns a copy, so removing it here leaves the action itself as it was.
      shown << entry->text().remove(u'&');
      // Every entry of the bar must open a menu: menu() is null for a plain action, and it is
      // followed here without a check.
      for (QAction* item : entry->menu()->actions()) {
        if (item->isSeparator()) continue;
        // PortableText spells a key the same way on each platform and in each language, such as
        // "Ctrl+O". Native text would follow the system's own symbols and break the comparison.
        const QString key = item->shortcut().toString(QKeySequence::PortableText);
        // Two spaces set an item apart from its menu's title. Find Next with F3 becomes "  Find
        // Next F3", while an item without a key, such as Clear, ends at its label with no trailing
        // space.
        shown << QStringLiteral("  ") + item->text().remove(u'&') + (key.isEmpty() ? QString() : u' ' + key);
      }
    }
    return shown;
  }

  /// The names of the enabled items, Copy aside (it follows the focus).
  QStringList enabledItems() {
    QStringList names;
    for (QAction* entry : window_->menuBar()->actions()) {
      for (QAction* item : entry->menu()->actions()) {
        // A disabled item is left out, so the result shows both what is on and, by absence, what
        // is off.
        if (!item->isSeparator() && item->isEnabled() && item->objectName() != QLatin1String("copyAction")) {
          names << item->objectName();
        }
      }
    }
    return names;
  }

  /// Presses `keys` in the active window, as the user would.
  void press(const QKeySequence& keys) {
    // Key events go to the widget that has the focus. With no focus widget the window itself
    // receives them, so that its shortcuts can still be matched.
    QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : window_.get();
    QTest::keySequence(target, keys);
  }

  // Shortcuts are matched in the active window, so a test that presses keys calls this first. The
  // function returns void because ASSERT_TRUE needs that.
  void showActive() {
    show();
    window_->activateWindow();
    // Activation is granted by the window system some time after it is asked for, hence the wait
    // before a key is sent.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  }
};

TEST_F(Menus, EveryCommandWithItsKeyAndAName) {
  // The menus are compared as one list, so an item added, dropped, moved or renamed fails here,
  // and so does a changed key.
  EXPECT_EQ(dumpMenus(), lines({"File",
                                "  Import 835 Files\u2026 Ctrl+O",
                                "  Load Sample 835",
                                "  Export CSV\u2026",
                                "  Export Redacted CSV\u2026",
                                "  Export Workbook\u2026",
                                "  Export PDF\u2026",
                                "  Print\u2026 Ctrl+P",
                                "  Clear",
                                "  Quit Ctrl+Q",
                                "Edit",
                                "  Copy Ctrl+C",
                                "  Find\u2026 Ctrl+F",
                                "  Find Next F3",
                                "  Find Previous Shift+F3",
                                "View",
                                "  Hide identifiers",
                                "  Show failures\u2026",
                                "Go",
                                "  Next Finding F8",
                                "  Previous Finding Shift+F8",
                                "  First Claim Alt+Home",
                                "  Last Claim Alt+End",
                                "Help",
                                "  Keyboard Shortcuts",
                                "  About Quillfen"}));
  // Assistive technology reads each menu and item by its label.
  for (QAction* entry : window_->menuBar()->actions()) {
    QMenu* menu = entry->menu();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(menu);
    // Without an interface there is nothing to read, and the lines below would follow a null
    // pointer.
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->text(QAccessible::Name), entry->text().remove(u'&'));
    QStringList names;
    for (int i = 0; i < list->childCount(); ++i) {
      // The menu's accessible children include its separators. They are skipped here just as they
      // are in the labels below, or the two lists would not line up.
      if (list->child(i)->role() != QAccessible::Separator) names << list->child(i)->text(QAccessible::Name);
    }
    QStringList labels;
    for (QAction* item : menu->actions()) {
      if (!item->isSeparator()) labels << item->text().remove(u'&');
    }
    // Comparing whole lists checks the order too, so that a screen reader goes through the items
    // as they are seen.
    EXPECT_EQ(names, labels);
  }
}

// Walks the window through its states in turn: empty, reading, loaded, exporting, and reading
// again. The order matters, since each step starts from what the one before it left.
TEST_F(Menus, ItemsAreDisabledWhileTheirCommandCannotRunAsTheButtonsAre) {
  // These four stay enabled in each state compared below. They are listed in menu order, so they
  // can simply be appended where only File's first two items come before them.
  const QStringList always = lines({"quitAction", "hideIdentifiersAction", "shortcutsAction", "aboutAction"});
  auto sameAsButtons = [this] {
    // The CSV, workbook and PDF exports and Print share the state of one button, exportButton,
    // while the redacted CSV has a button of its own.
    const std::pair<const char*, const char*> pairs[] = {
        {"importButton", "importAction"},       {"sampleButton", "loadSampleAction"},
        {"clearButton", "clearAction"},         {"exportButton", "exportCSVAction"},
        {"exportButton", "exportWorkbookAction"}, {"exportRedactedButton", "exportRedactedCSVAction"},
        {"exportButton", "exportPdfAction"},    {"exportButton", "printAction"}};
    for (const auto& [button, item] : pairs) {
      // This compares an item with its button, not with an expected value: both being wrong in the
      // same way would pass. The lists from enabledItems() give the absolute state.
      EXPECT_EQ(child<QWidget>(*window_, button)->isEnabled(), action(item)->isEnabled()) << item;
    }
  };
  // With nothing loaded, only the ways to get data in are offered besides the four that are always
  // there.
  EXPECT_EQ(enabledItems(), lines({"importAction", "loadSampleAction"}) + always);
  sameAsButtons();

  // Importing only starts the reading. Until finishIntake() the window counts as busy, which is
  // the state checked next: even Import and the sample are off.
  workbench_.importFiles({file(QStringLiteral("first.835"), fixture::firstFile()).toStdString()});
  EXPECT_EQ(enabledItems(), always);
  sameAsButtons();
  finishIntake();
  // The menus hold 21 items. Copy is left out by the helper and Show failures is not expected
  // here, which leaves the 19 names below.
  EXPECT_EQ(enabledItems(),
            lines({"importAction", "loadSampleAction", "exportCSVAction", "exportRedactedCSVAction",
                         "exportWorkbookAction", "exportPdfAction", "printAction", "clearAction", "quitAction", "findAction", "findNextAction",
                         "findPreviousAction", "hideIdentifiersAction", "nextFindingAction", "previousFindingAction",
                         "firstClaimAction", "lastClaimAction", "shortcutsAction", "aboutAction"}));
  sameAsButtons();

  // An export holds what changes the review, and every export.
  saveAnswer_ = std::filesystem::path(dir_.filePath(QStringLiteral("r.csv")).toStdString());
  // The save question is answered while the action is triggered, so saveAnswer_ has to be set
  // before this line.
  action("exportCSVAction")->trigger();
  // The export's job is held by the fixture instead of being run, which keeps the window in the
  // exporting state for as long as the checks need it.
  ASSERT_EQ(heldExports_.size(), 1u);
  sameAsButtons();
  for (const char* held : {"exportWorkbookAction", "exportPdfAction", "printAction"}) {
    EXPECT_FALSE(action(held)->isEnabled()) << held;
  }
  // Finding only reads the review, so a running export does not hold it.
  EXPECT_TRUE(action("findAction")->isEnabled());
  // The work runs first and its result is handed to done, which ends the export. Only after that
  // do the buttons and items change back.
  heldExports_.front().done(heldExports_.front().work());
  heldExports_.clear();
  sameAsButtons();

  // A disabled item's key does nothing either.
  showActive();
  // The window is already active, so the key below does reach it. Otherwise a count of zero would
  // prove nothing about the disabled item.
  workbench_.importFiles({file(QStringLiteral("second.835"), fixture::secondFile()).toStdString()});
  press(QKeySequence::Open);
  // Import is disabled while the second file is being read, so Ctrl+O must not open the file
  // chooser.
  EXPECT_EQ(chooserCalls_, 0);
}

// No save answer is set, so the four triggers only collect the proposed names. Had one of them
// started an export, the items would be held and the next trigger would propose nothing.
TEST_F(Menus, ExportWorkbookProposesTheWorkbookRedactedWhenIdentifiersAreHidden) {
  loadBothFiles();
  action("exportWorkbookAction")->trigger();
  click("maskSwitch");
  action("exportWorkbookAction")->trigger();
  action("exportRedactedCSVAction")->trigger();
  action("exportCSVAction")->trigger();
  // Once identifiers are hidden, the plain CSV export proposes the same name as the redacted one,
  // which is why the last name appears twice.
  EXPECT_EQ(proposedNames_, (std::vector<std::string>{"era835-report.xlsx", "era835-redacted.xlsx",
                                                      "era835-redacted.csv", "era835-redacted.csv"}));
}

// The item and the switch show one state, so it is changed once from each side and read back on
// the other.
TEST_F(Menus, HideIdentifiersIsTheSwitch) {
  loadBothFiles();
  QAction* hide = action("hideIdentifiersAction");
  // Triggering an item that is not checkable would leave it unchecked, and the last check of this
  // test would then hold for the wrong reason.
  ASSERT_TRUE(hide->isCheckable());
  hide->trigger();
  EXPECT_TRUE(workbench_.masked());
  EXPECT_TRUE(child<QCheckBox>(*window_, "maskSwitch")->isChecked());
  click("maskSwitch");
  EXPECT_FALSE(workbench_.masked());
  EXPECT_FALSE(hide->isChecked());
}

TEST_F(Menus, GoSelectsAClaimAndTakesTheKeysToTheTable) {
  loadBothFiles();
  showActive();
  // The focus is put on this switch before each key, so that finding it in the table afterwards
  // shows the command moved it there.
  QWidget* mask = child<QWidget>(*window_, "maskSwitch");
  using Row = std::optional<std::int64_t>;
  // Each step starts from the row the previous one selected: the two files give rows 0 to 4, and
  // the selection goes 4, 0, 1, 0. Reordering the steps changes what F8 has to find.
  const struct {
    QKeySequence keys;
    Row selected;
  } steps[] = {
      {QKeySequence(Qt::ALT | Qt::Key_End), Row(4)},
      {QKeySequence(Qt::ALT | Qt::Key_Home), Row(0)},
      {QKeySequence(Qt::Key_F8), Row(1)},  // PCN-2 is not explained by its adjustments
      {QKeySequence(Qt::SHIFT | Qt::Key_F8), Row(0)},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.keys.toString().toStdString());
    mask->setFocus();
    // A focus change arrives as an event, so it is waited for before the key is pressed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return mask->hasFocus(); }));
    press(step.keys);
    // The selection must be there as soon as the key is handled, whereas the focus below may
    // follow a little later.
    EXPECT_EQ(workbench_.selected(), step.selected);
    EXPECT_TRUE(QTest::qWaitFor([this] { return table()->hasFocus(); }));
    // The table's current row has to move along with the selection, or the arrow keys would go on
    // from the old row.
    EXPECT_EQ(table()->currentIndex().row(), *step.selected);
  }
  // The table's own keys keep their meaning.
  QTest::keyClick(table(), Qt::Key_End, Qt::ControlModifier);
  // Ctrl+End and Ctrl+Home are handled by the table itself and reach the same first and last
  // claims as the Go menu's keys.
  EXPECT_EQ(workbench_.selected(), Row(4));
  QTest::keyClick(table(), Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(workbench_.selected(), Row(0));
}

TEST_F(Menus, NothingToFindLeavesTheSelectionAndSaysSoForAMoment) {
  // Both claims are paid what they billed, 5 and 7, and the payment of 12 is their sum. So neither
  // a claim nor the payment is a finding.
  load({file(QStringLiteral("fine.835"),
             x12::interchange(x12::transaction("0001", {"BPR*I*12*C*ACH*CCP", "TRN*1*T2*1512345678", "CLP*D*1*5*5",
                                                        "CLP*E*1*7*7"})))});
  showActive();
  // The second row is selected rather than the first, so that a search falling back to row 0 would
  // be noticed.
  workbench_.setSelected(1);
  QWidget* mask = child<QWidget>(*window_, "maskSwitch");
  mask->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return mask->hasFocus(); }));
  auto* status = child<QLabel>(*window_, "status");
  for (const QKeySequence& keys : {QKeySequence(Qt::Key_F8), QKeySequence(Qt::SHIFT | Qt::Key_F8)}) {
    press(keys);
    EXPECT_EQ(workbench_.selected(), std::optional<std::int64_t>(1));
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->text(), QStringLiteral("Nothing needs a look."));
    // The accessible name is checked next to the text, since a screen reader would otherwise
    // announce the old status.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(status)->text(QAccessible::Name),
              QStringLiteral("Nothing needs a look."));
    // With no claim selected by the command, the focus has no reason to leave the switch.
    EXPECT_TRUE(mask->hasFocus());
  }
  // Then the status is back.
  auto* moment = child<QTimer>(*window_, "statusMoment");
  // This has to be checked before the timer is restarted below, because start() would make it
  // active in either case.
  ASSERT_TRUE(moment->isActive());
  // A restart with an interval of zero ends the message at the next turn of the event loop, so the
  // test does not have to sit out the real time.
  moment->start(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return status->text() == QStringLiteral("1 file(s) loaded"); }));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(status)->text(QAccessible::Name),
            QStringLiteral("1 file(s) loaded"));
}

TEST_F(Menus, TheFirstClaimsAreSelectedWithTheKeysWhateverStartedTheIntake) {
  loadBothFiles();
  showActive();
  // Row 3 is selected so that row 0 at the end can only come from the new intake.
  workbench_.setSelected(3);
  // Clear with the keys on the switch, then a file dropped in: the first claim, in the table.
  click("clearButton");
  QWidget* mask = child<QWidget>(*window_, "maskSwitch");
  mask->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return mask->hasFocus(); }));
  // The drop goes through acceptDrop instead of the Import command, as the rule must hold for an
  // intake no button or menu item started.
  ASSERT_TRUE(workbench_.acceptDrop({file(QStringLiteral("second.835"), fixture::secondFile()).toStdString()}));
  finishIntake();
  EXPECT_EQ(workbench_.selected(), std::optional<std::int64_t>(0));
  EXPECT_TRUE(QTest::qWaitFor([this] { return table()->hasFocus(); }));
  EXPECT_EQ(table()->currentIndex().row(), 0);
  // Space in the table now selects; it no longer switches hiding on.
  QTest::keyClick(table(), Qt::Key_Space);
  // Had the focus stayed on the switch, Space would have turned hiding on.
  EXPECT_FALSE(workbench_.masked());
}

// Copy is tried on two views, the table and the details, and each time both the source of the text
// and the moment the item is enabled matter.
TEST_F(Menus, CopyTakesWhatTheFocusedViewHasSelected) {
  loadBothFiles();
  workbench_.setSelected(1);
  showActive();
  QClipboard* clipboard = QGuiApplication::clipboard();

  // The table's cell the keys are on.
  table()->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([this] { return table()->hasFocus(); }));
  // Row 1 is current in its first column, so Right moves to the patient's name and Left below goes
  // back to the claim number.
  QTest::keyClick(table(), Qt::Key_Right);
  // Emptied first, so that text left from before cannot pass for the result of this copy.
  clipboard->clear();
  action("copyAction")->trigger();
  EXPECT_EQ(clipboard->text(), QStringLiteral("RICHARD ROE"));
  QTest::keyClick(table(), Qt::Key_Left);
  // The same command, this time through its key instead of the action.
  press(QKeySequence::Copy);
  EXPECT_EQ(clipboard->text(), QStringLiteral("PCN-2"));

  // The details' selection, even with the menu bar holding the focus.
  DetailsView* view = details();
  view->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }));
  // The range 0 to 7 covers the seven letters of "Payment", the first word of the panel.
  view->setSelectionRange(0, 7);
  // Opening a menu with the keyboard takes the focus away from the view. Copy must still act on
  // the view that had it before.
  window_->menuBar()->setFocus();
  QMenu* edit = child<QMenu>(*window_, "editMenu");
  // Emits the menu's signal by name, which brings the item up to date without opening a popup that
  // would block the test.
  QMetaObject::invokeMethod(edit, "aboutToShow");
  EXPECT_TRUE(action("copyAction")->isEnabled());
  action("copyAction")->trigger();
  EXPECT_EQ(clipboard->text(), QStringLiteral("Payment"));
  view->setFocus();
  // A range that starts and ends at 3 is an empty selection: the view has the focus, but there is
  // nothing to copy.
  view->setSelectionRange(3, 3);
  QMetaObject::invokeMethod(edit, "aboutToShow");
  EXPECT_FALSE(action("copyAction")->isEnabled()) << "nothing is selected";
}

TEST_F(Menus, QuitClosesTheWindow) {
  // Shown first, since a window that was never visible would pass the check below without Quit
  // doing anything.
  show();
  action("quitAction")->trigger();
  EXPECT_FALSE(window_->isVisible());
}

// The README's Keyboard section, one entry per item: the keys and what they
// do, the lines of an item joined.
std::vector<std::pair<QString, QString>> readmeKeys() {
  QFile readme(QStringLiteral(QUILLFEN_SOURCE_DIR "/README.md"));
  // An unreadable file gives an empty list, which then fails the comparison with the listed
  // shortcuts instead of passing unnoticed.
  if (!readme.open(QIODevice::ReadOnly)) return {};
  const QString text = QString::fromUtf8(readme.readAll());
  const qsizetype start = text.indexOf(QStringLiteral("\n## Keyboard\n"));
  // The search begins one past the heading's own line break. From start itself it would match the
  // Keyboard heading again and give an empty section.
  const qsizetype end = text.indexOf(QStringLiteral("\n## "), start + 1);
  QStringList items;
  for (const QString& line : text.mid(start, end - start).split(u'\n')) {
    if (line.startsWith(QStringLiteral("- "))) {
      items << line.mid(2);
    } else if (line.startsWith(QStringLiteral("  ")) && !items.isEmpty()) {
      // A line indented by two spaces continues the item above it, so "- F8: go to" followed by "
      // the next" is joined to "F8: go to the next". Indented lines before the first item are
      // dropped.
      items.back() += u' ' + line.trimmed();
    }
  }
  std::vector<std::pair<QString, QString>> keys;
  for (const QString& item : items) {
    // Only the first ": " separates the keys from what they do, so a colon later in the
    // description stays part of it.
    const qsizetype colon = item.indexOf(QStringLiteral(": "));
    keys.emplace_back(item.left(colon), item.mid(colon + 2));
  }
  return keys;
}

TEST_F(Menus, KeyboardShortcutsListEveryKeyOfTheReadme) {
  std::vector<std::pair<QString, QString>> listed;
  for (const KeyboardShortcut& shortcut : keyboardShortcuts) {
    // The text is built from pointer and length, so it does not depend on a terminating null.
    listed.emplace_back(QString::fromUtf8(shortcut.keys.data(), static_cast<qsizetype>(shortcut.keys.size())),
                        QString::fromUtf8(shortcut.action.data(), static_cast<qsizetype>(shortcut.action.size())));
  }
  // Order counts as well: the README and the list in the code must name the same keys in the same
  // sequence with the same words.
  EXPECT_EQ(readmeKeys(), listed);

  show();
  action("shortcutsAction")->trigger();
  auto* window = child<QDialog>(*window_, "shortcutsWindow");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  // Not modal, so the list of keys can stay open while the user tries them in the main window.
  EXPECT_FALSE(window->isModal());
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Keyboard Shortcuts"));
  auto* table = child<QTableWidget>(*window, "shortcutsTable");
  // An assertion, because the loop uses the table's row number as an index into the listed
  // entries.
  ASSERT_EQ(table->rowCount(), static_cast<int>(listed.size()));
  for (int row = 0; row < table->rowCount(); ++row) {
    EXPECT_EQ(table->item(row, 0)->text(), listed[static_cast<std::size_t>(row)].first);
    EXPECT_EQ(table->item(row, 1)->text(), listed[static_cast<std::size_t>(row)].second);
  }
  // Asked again, the same window comes forward.
  action("shortcutsAction")->trigger();
  // A second window of the same name would make this 2, so the command has to reuse the one it
  // already made.
  EXPECT_EQ(window_->findChildren<QDialog*>(QStringLiteral("shortcutsWindow")).size(), 1);
}

TEST_F(Menus, AboutGivesTheNameVersionAndLicenceOfThePackage) {
  QFile copyright(QStringLiteral(QUILLFEN_SOURCE_DIR "/packaging/copyright"));
  ASSERT_TRUE(copyright.open(QIODevice::ReadOnly));
  const QString packaged = QString::fromUtf8(copyright.readAll());
  // The licence's text is the paragraph under "License:", its lines joined.
  const QStringList lines = packaged.split(u'\n');
  QString licence;
  // indexOf gives -1 when the line is missing, which makes i 0 and ends the loop before it starts.
  // Otherwise i is the line after it, and the paragraph runs as long as lines begin with a space.
  for (qsizetype i = lines.indexOf(QStringLiteral("License: proprietary")) + 1;
       i > 0 && i < lines.size() && lines[i].startsWith(u' '); ++i) {
    licence += (licence.isEmpty() ? QString() : QStringLiteral(" ")) + lines[i].trimmed();
  }
  EXPECT_EQ(QString::fromUtf8(AboutText::licence.data()), licence);
  EXPECT_TRUE(packaged.contains(QStringLiteral("Copyright: ") + QString::fromUtf8(AboutText::copyright.data()).mid(10)));

  show();
  action("aboutAction")->trigger();
  auto* window = child<QDialog>(*window_, "aboutWindow");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("About Quillfen"));
  EXPECT_EQ(child<QLabel>(*window, "aboutName")->text(), QStringLiteral("Quillfen"));
  // The version comes from the same header the program is built with, so a new version needs no
  // change here.
  EXPECT_EQ(child<QLabel>(*window, "aboutVersion")->text(), QStringLiteral("Version " QUILLFEN_VERSION));
  EXPECT_EQ(child<QLabel>(*window, "aboutCopyright")->text(), QStringLiteral("Copyright 2026 Quillfen developers"));
  EXPECT_EQ(child<QLabel>(*window, "aboutLicence")->text(), licence);
}

}  // namespace
