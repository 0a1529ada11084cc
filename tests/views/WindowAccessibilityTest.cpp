// What assistive technology is told of the window: the status line as live
// text, roles and names, focus only where the keys are, and a caret in the
// details column that the keys move. The offscreen platform sends no
// accessibility events; the test under tests/accessibility reads those.

#include <QAccessible>
#include <QSplitter>
#include <QSplitterHandle>
#include <string>
#include <vector>

#include "tests/views/WindowFixture.h"
#include "views/Styles.h"

namespace {

class WindowAccessibility : public fixture::WindowTest {
protected:
  QAccessibleInterface* of(QObject* object) { return QAccessible::queryAccessibleInterface(object); }
};

TEST_F(WindowAccessibility, StatusLineIsLiveTextAndTheTitleAHeading) {
  show();
  QLabel* status = fixture::child<QLabel>(*window_, "status");
  ASSERT_NE(status, nullptr);
  EXPECT_FALSE(of(status)->text(QAccessible::Name).isEmpty());  // hidden while empty, never nameless
  load({file(QStringLiteral("broken.835"), "ISA*not an interchange"), file(QStringLiteral("good.835"),
                                                                            fixture::firstFile())});
  const QString message = qText(workbench_.status());
  ASSERT_TRUE(message.startsWith(QString::fromUtf8("1 file(s) loaded \u00B7 1 failed. File 1 (broken.835): ")))
      << message.toStdString();
  QAccessibleInterface* line = of(status);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->role(), QAccessible::StatusBar);
  EXPECT_EQ(line->text(QAccessible::Name), message);  // every message, in full
  // The description is the tooltip's list, one failure a line.
  EXPECT_EQ(line->text(QAccessible::Description), qText(workbench_.statusDetails()));
  EXPECT_TRUE(line->text(QAccessible::Description).contains(QStringLiteral("\nFile 1 (broken.835): ")));
  ASSERT_NE(line->textInterface(), nullptr);
  EXPECT_EQ(line->textInterface()->text(0, line->textInterface()->characterCount()), message);

  QAccessibleInterface* title = of(fixture::child<QLabel>(*window_, "title"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->role(), QAccessible::Heading);
  EXPECT_EQ(title->text(QAccessible::Name), QStringLiteral("Quillfen"));
}

TEST_F(WindowAccessibility, EveryObjectHasARoleAndAName) {
  QAccessibleInterface* icon = of(fixture::child<QLabel>(*window_, "placeholderIcon"));
  ASSERT_NE(icon, nullptr);
  EXPECT_FALSE(icon->text(QAccessible::Name).isEmpty());
  loadBothFiles();
  show();
  auto* split = fixture::child<QSplitter>(*window_, "splitView");
  ASSERT_NE(split, nullptr);
  EXPECT_FALSE(of(split)->text(QAccessible::Name).isEmpty());
  // The table's children too: the corner above the hidden row numbers, headers and cells.
  QAccessibleInterface* claims = of(table());
  ASSERT_NE(claims, nullptr);
  ASSERT_NE(claims->tableInterface(), nullptr);
  EXPECT_EQ(claims->tableInterface()->rowCount(), 5);
  EXPECT_EQ(claims->childCount(), 6 * 6);
  for (int i = 0; i < claims->childCount(); ++i) {
    QAccessibleInterface* item = claims->child(i);
    ASSERT_NE(item, nullptr) << i;
    EXPECT_FALSE(item->text(QAccessible::Name).isEmpty() && item->role() != QAccessible::Cell) << i;
    EXPECT_EQ(claims->indexOfChild(item), i);
    EXPECT_EQ(item->parent(), claims);
  }
  EXPECT_EQ(claims->child(0)->role(), QAccessible::Pane);
  EXPECT_FALSE(claims->child(0)->text(QAccessible::Name).isEmpty());
  EXPECT_EQ(claims->child(1)->role(), QAccessible::ColumnHeader);
  EXPECT_EQ(claims->child(1)->text(QAccessible::Name), QStringLiteral("Claim"));
  QAccessibleInterface* cell = claims->tableInterface()->cellAt(0, 1);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->role(), QAccessible::Cell);
  EXPECT_EQ(cell->text(QAccessible::Name), QStringLiteral("JANE DOE"));
  EXPECT_EQ(cell->tableCellInterface()->columnHeaderCells().value(0), claims->child(2));
  EXPECT_EQ(cell->tableCellInterface()->rowIndex(), 0);
  // The Claim cell of a claim that does not balance, or whose payment has a
  // variance, says so; others say nothing more.
  EXPECT_EQ(claims->tableInterface()->cellAt(0, 0)->text(QAccessible::Description), QStringLiteral("Does not balance"));
  EXPECT_EQ(claims->tableInterface()->cellAt(2, 0)->text(QAccessible::Description),
            QStringLiteral("Payment has a variance"));
  EXPECT_EQ(claims->tableInterface()->cellAt(2, 1)->text(QAccessible::Description), QString());
  EXPECT_EQ(cell->text(QAccessible::Description), QString());
  EXPECT_TRUE(claims->tableInterface()->selectRow(2));
  EXPECT_EQ(workbench_.selected(), std::optional<std::int64_t>(2));

  // A new load makes the children anew, for the new rows.
  click("clearButton");
  loadBothFiles();
  EXPECT_EQ(claims->tableInterface()->rowCount(), 5);
  EXPECT_EQ(claims->tableInterface()->cellAt(4, 0)->text(QAccessible::Name), QStringLiteral("PCN-5"));

  for (int i = 0; i < split->count(); ++i) {
    QAccessibleInterface* divider = of(split->handle(i));
    ASSERT_NE(divider, nullptr);
    EXPECT_EQ(divider->role(), QAccessible::Separator) << i;
    EXPECT_EQ(divider->text(QAccessible::Name), QStringLiteral("Divider")) << i;
  }
}

TEST_F(WindowAccessibility, FocusIsAnnouncedOnlyWhereTheKeysAre) {
  show();
  click("importButton");  // the keys are on the command row
  chooserAnswer_ = std::nullopt;
  QWidget* button = fixture::child<QWidget>(*window_, "sampleButton");
  button->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return button->hasFocus(); }));
  QTest::keyClick(button, Qt::Key_Space);  // "Load Sample 835"; the button is disabled while it reads
  finishIntake();
  ASSERT_EQ(workbench_.status(), "1 file(s) loaded");
  ASSERT_EQ(workbench_.selected(), std::optional<std::int64_t>(0));
  // The first claims take the keys, on the selected row.
  QTableView* claims = table();
  ASSERT_TRUE(QTest::qWaitFor([&] { return claims->hasFocus(); }));
  EXPECT_EQ(claims->currentIndex().row(), 0);
  EXPECT_TRUE(of(claims)->tableInterface()->cellAt(0, 0)->state().focused);

  // Elsewhere, the row stays selected, but no cell of it is current, so none reads as focused.
  details()->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return details()->hasFocus(); }));
  EXPECT_TRUE(claims->selectionModel()->isRowSelected(0, {}));
  EXPECT_FALSE(claims->currentIndex().isValid());
  QAccessibleInterface* cell = of(claims)->tableInterface()->cellAt(0, 0);
  ASSERT_NE(cell, nullptr);
  EXPECT_FALSE(cell->state().focused);

  // With focus the selected row is current again, so the keys go on from it.
  claims->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return claims->hasFocus(); }));
  EXPECT_EQ(claims->currentIndex().row(), 0);
  EXPECT_TRUE(of(claims)->tableInterface()->cellAt(0, 0)->state().focused);
  QTest::keyClick(claims, Qt::Key_Down);
  EXPECT_EQ(workbench_.selected(), std::optional<std::int64_t>(1));

  // Leaving it takes the focused state away; coming back finds the same row.
  details()->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return details()->hasFocus(); }));
  EXPECT_FALSE(claims->currentIndex().isValid());
  claims->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return claims->hasFocus(); }));
  EXPECT_EQ(claims->currentIndex().row(), 1);
  QTest::keyClick(claims, Qt::Key_Down);
  EXPECT_EQ(workbench_.selected(), std::optional<std::int64_t>(2));

  // A load that adds to the claims leaves the keys where they are.
  QWidget* mask = fixture::child<QWidget>(*window_, "maskSwitch");
  mask->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return mask->hasFocus(); }));
  load({file(QStringLiteral("again.835"), fixture::secondFile())});
  EXPECT_TRUE(mask->hasFocus());
  EXPECT_EQ(workbench_.selected(), std::optional<std::int64_t>(2));

  // The sample replaces them: its first claims take the keys, and its first claim is selected.
  workbench_.loadSample();
  finishIntake();
  ASSERT_TRUE(QTest::qWaitFor([&] { return claims->hasFocus(); }));
  EXPECT_EQ(workbench_.selected(), std::optional<std::int64_t>(0));
}

TEST_F(WindowAccessibility, KeysMoveTheDetailsCaretLineByLine) {
  loadBothFiles();
  workbench_.setSelected(1);
  show();
  DetailsView* view = details();
  view->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }));
  const QString whole = view->toPlainText();
  const QStringList lines = whole.split(QLatin1Char('\n'));
  auto lineStart = [&](int line) {
    int offset = 0;
    for (int i = 0; i < line; ++i) offset += static_cast<int>(lines[i].size()) + 1;
    return offset;
  };
  QAccessibleTextInterface* text = of(view)->textInterface();
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(text->cursorPosition(), 0);

  struct Step {
    QKeySequence::StandardKey key;
    int caret;
    const char* what;
  };
  const int claimHeading = lineStart(17);  // past the separator before "Claim details"
  const std::vector<Step> steps = {
      {QKeySequence::MoveToNextLine, lineStart(1), "Down"},
      {QKeySequence::MoveToNextChar, lineStart(1) + 1, "Right"},
      {QKeySequence::MoveToEndOfLine, lineStart(1) + static_cast<int>(lines[1].size()), "End"},
      {QKeySequence::MoveToStartOfLine, lineStart(1), "Home"},
      {QKeySequence::MoveToPreviousChar, static_cast<int>(lines[0].size()), "Left to the end of the line above"},
      {QKeySequence::MoveToPreviousWord, static_cast<int>(lines[0].indexOf(QLatin1Char(' '))) + 1, "Ctrl+Left"},
      {QKeySequence::MoveToNextWord, static_cast<int>(lines[0].size()), "Ctrl+Right to the end of the line"},
      {QKeySequence::MoveToNextWord, lineStart(1), "Ctrl+Right at the end of a line"},
      {QKeySequence::MoveToEndOfDocument, static_cast<int>(whole.size()), "Ctrl+End"},
      // Up keeps the column as far as the line above is long.
      {QKeySequence::MoveToPreviousLine, lineStart(20) + static_cast<int>(lines[20].size()), "Up"},
      {QKeySequence::MoveToPreviousLine, lineStart(19) + static_cast<int>(lines[19].size()), "Up to a shorter line"},
      {QKeySequence::MoveToPreviousLine, lineStart(18) + static_cast<int>(lines[19].size()), "Up"},
      {QKeySequence::MoveToPreviousLine, claimHeading + static_cast<int>(lines[19].size()), "Up to the heading"},
      {QKeySequence::MoveToPreviousLine, lineStart(16) + static_cast<int>(lines[19].size()), "Up over the separator"},
      {QKeySequence::MoveToStartOfDocument, 0, "Ctrl+Home"},
  };
  for (const Step& step : steps) {
    QTest::keySequence(view, step.key);
    EXPECT_EQ(text->cursorPosition(), step.caret) << step.what;
    // The visible selection follows the caret: moving without Shift selects nothing.
    EXPECT_TRUE(view->selectedText().isEmpty()) << step.what;
  }

  // Shift still selects from where the caret is; the line at the caret is read whole.
  QTest::keySequence(view, QKeySequence::MoveToNextLine);
  QTest::keySequence(view, QKeySequence::SelectNextLine);
  EXPECT_EQ(view->selectedText(), lines[1] + QLatin1Char('\n'));
  int start = -1;
  int end = -1;
  EXPECT_EQ(text->textAtOffset(text->cursorPosition(), QAccessible::LineBoundary, &start, &end).trimmed(), lines[2]);

  // Page Down moves the caret with the page; at the end it goes to the end.
  QTest::keySequence(view, QKeySequence::MoveToNextPage);
  EXPECT_TRUE(view->selectedText().isEmpty());
  EXPECT_GT(text->cursorPosition(), lineStart(2));
  QTest::keySequence(view, QKeySequence::MoveToNextPage);
  QTest::keySequence(view, QKeySequence::MoveToNextPage);
  EXPECT_EQ(text->cursorPosition(), static_cast<int>(whole.size()));
}

TEST_F(WindowAccessibility, SectionTitlesReadAsHeadings) {
  load({file(QStringLiteral("first.835"), fixture::firstFile())});
  workbench_.setSelected(0);
  show();
  QAccessibleTextInterface* text = of(details())->textInterface();
  ASSERT_NE(text, nullptr);
  const QString whole = details()->toPlainText();
  struct Case {
    const char* line;
    const char* level;
  };
  for (const Case& c : {Case{"Payment reconciliation", "heading-level:2;"}, Case{"Claim details", "heading-level:2;"},
                        Case{"99213 \u00B7 25 \u00B7 59", "heading-level:3;"}, Case{"Balanced", nullptr},
                        Case{"Billed $200.00", nullptr}}) {
    const QString line = QString::fromUtf8(c.line);
    const int at = static_cast<int>(whole.indexOf(line));
    ASSERT_GE(at, 0) << c.line;
    int start = -1;
    int end = -1;
    const QString attributes = text->attributes(at + 1, &start, &end);
    EXPECT_EQ(start, at) << c.line;
    EXPECT_EQ(end, at + line.size() + 1) << c.line;
    if (c.level != nullptr) {
      EXPECT_TRUE(attributes.contains(QLatin1String(c.level))) << c.line << ": " << attributes.toStdString();
      EXPECT_TRUE(attributes.contains(QStringLiteral("font-weight:600;"))) << c.line;
    } else {
      EXPECT_FALSE(attributes.contains(QStringLiteral("heading-level"))) << c.line;
    }
  }
}

}  // namespace
