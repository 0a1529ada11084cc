// What a screen reader reads of the details column: the same text Copy gives
// after Select All, read range by range, with the view's caret and selection.

#include <QAccessible>
#include <QSet>
#include <utility>
#include <vector>

#include "tests/views/WindowFixture.h"

namespace {

using fixture::lines;

QAccessibleTextInterface* textOf(QWidget* widget) {
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
  if (node == nullptr) return nullptr;
  return node->textInterface();
}

QString wholeText(QAccessibleTextInterface& text) { return text.text(0, text.characterCount()); }

bool reaches(QAccessibleInterface* node, QObject* target, QSet<QAccessibleInterface*>& seen) {
  if (node == nullptr || !node->isValid() || seen.contains(node)) return false;
  seen.insert(node);
  if (node->object() == target) return true;
  for (int i = 0; i < node->childCount(); ++i) {
    if (reaches(node->child(i), target, seen)) return true;
  }
  return false;
}

class DetailsAccessibility : public fixture::WindowTest {
protected:
  void SetUp() override {
    loadBothFiles();
    workbench_.setSelected(1);
    show();
  }

  const QString expected =
      lines({"Payment reconciliation", "2 payment(s) \u00B7 1 with a variance \u00B7 2 claim(s) do not balance"
                   " \u00B7 1 claim(s) denied \u00B7 1 reversal(s)",
             "Adjustments by reason", "CO 45 \u00B7 $75.00 \u00B7 1 claim(s)", "PR 1 \u00B7 $-5.00 \u00B7 1 claim(s)",
             "Provider WO \u00B7 $5.00 \u00B7 1 payment(s)", "Show all\u2026",
             "Payment 1 \u00B7 TRC100", "BPR $100.00 \u00B7 Claim payments $100.00", "Provider adjustments $0.00",
             "Balanced", "2 claim(s) in this payment do not balance", "1 claim(s) denied", "Payment 2",
             "BPR $60.00 \u00B7 Claim payments $70.00", "Provider adjustments $5.00", "Variance $-5.00",
             "Claim details", "Payment 1 \u00B7 TRC100 \u00B7 Balanced",
             "RICHARD ROE", "Billed $50.00", "Not explained by adjustments $50.00"})
          .join(QLatin1Char('\n'));
};

TEST_F(DetailsAccessibility, ReadsTheColumnsTextInOrder) {
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(details());
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Details"));
  EXPECT_TRUE(node->state().readOnly);
  EXPECT_TRUE(node->state().focusable);
  QAccessibleTextInterface* text = node->textInterface();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->characterCount(), expected.size());
  EXPECT_EQ(wholeText(*text), expected);
  EXPECT_EQ(wholeText(*text), details()->toPlainText());

  // The window's tree leads to it, so a reader walking the window finds it.
  QSet<QAccessibleInterface*> seen;
  EXPECT_TRUE(reaches(QAccessible::queryAccessibleInterface(window_.get()), details(), seen));

  // Any range reads what the whole text holds there: within a line, across
  // the reconciliation and claim parts, to the end, and outside the text.
  const int claimPart = static_cast<int>(expected.indexOf(QStringLiteral("Claim details")));
  const std::vector<std::pair<int, int>> ranges = {
      {0, 7}, {3, 30}, {claimPart - 3, claimPart + 20}, {claimPart, static_cast<int>(expected.size())},
      {static_cast<int>(expected.size()) - 1, static_cast<int>(expected.size()) + 5}, {5, 5}, {9, 4}};
  for (const auto& [start, end] : ranges) {
    EXPECT_EQ(text->text(start, end), expected.mid(start, std::max(0, end - start))) << start << ".." << end;
  }

  // Lines, as a reader steps through them, by the line breaks of the whole text.
  const int name = static_cast<int>(expected.indexOf(QStringLiteral("RICHARD ROE")));
  int start = -1;
  int end = -1;
  EXPECT_EQ(text->textAtOffset(name + 3, QAccessible::LineBoundary, &start, &end).trimmed(),
            QStringLiteral("RICHARD ROE"));
  EXPECT_EQ(start, name);
  EXPECT_EQ(text->textBeforeOffset(name + 3, QAccessible::LineBoundary, &start, &end).trimmed(),
            QString::fromUtf8("Payment 1 \u00B7 TRC100 \u00B7 Balanced"));
  EXPECT_EQ(start, claimPart + static_cast<int>(QStringLiteral("Claim details\n").size()));
  EXPECT_EQ(text->textAfterOffset(name + 3, QAccessible::LineBoundary, &start, &end).trimmed(),
            QStringLiteral("Billed $50.00"));
  EXPECT_EQ(text->textAtOffset(name + 9, QAccessible::WordBoundary, &start, &end), QStringLiteral("ROE"));
  EXPECT_EQ(start, name + 8);

  // A character in view has a box on screen, and that box points back to it.
  const QRect box = text->characterRect(name + 2);
  ASSERT_FALSE(box.isEmpty());
  EXPECT_TRUE(details()->viewport()->rect().contains(details()->viewport()->mapFromGlobal(box.center())));
  EXPECT_EQ(text->offsetAtPoint(box.center()), name + 2);
}

TEST_F(DetailsAccessibility, SelectionIsTheViewsSelection) {
  DetailsView* view = details();
  QWidget* viewport = view->viewport();
  QAccessibleTextInterface* text = textOf(view);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->selectionCount(), 0);

  // A drag along the first line, as in the view's own test.
  const int firstLine = 10 + QFontMetrics(view->font()).height() / 2;
  QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(10, firstLine));
  QTest::mouseMove(viewport, QPoint(viewport->width() - 2, firstLine));
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(viewport->width() - 2, firstLine));
  ASSERT_EQ(view->selectedText(), QStringLiteral("Payment reconciliation"));
  int start = -1;
  int end = -1;
  ASSERT_EQ(text->selectionCount(), 1);
  text->selection(0, &start, &end);
  EXPECT_EQ(std::pair(start, end), std::pair(0, 22));
  EXPECT_EQ(text->cursorPosition(), 22);

  // Select All reaches past separators to the last character.
  view->setFocus();
  QTest::keySequence(view, QKeySequence::SelectAll);
  text->selection(0, &start, &end);
  EXPECT_EQ(std::pair(start, end), std::pair(0, static_cast<int>(expected.size())));

  // A reader's selection is the view's: what Copy takes, caret at its end.
  const int name = static_cast<int>(expected.indexOf(QStringLiteral("RICHARD ROE")));
  text->setSelection(0, name - 8, name + 7);
  EXPECT_EQ(view->selectedText(), expected.mid(name - 8, 15));
  EXPECT_EQ(text->cursorPosition(), name + 7);
  text->removeSelection(0);
  EXPECT_EQ(text->selectionCount(), 0);
  EXPECT_TRUE(view->selectedText().isEmpty());
  text->setCursorPosition(name);
  EXPECT_EQ(text->cursorPosition(), name);
}

TEST_F(DetailsAccessibility, HiddenIdentifiersAreNotRead) {
  workbench_.setSelected(0);
  QAccessibleTextInterface* text = textOf(details());
  ASSERT_NE(text, nullptr);
  const QString identity = QString::fromUtf8("JANE DOE \u00B7 M1 \u00B7 P9");
  ASSERT_TRUE(wholeText(*text).contains(identity));

  click("maskSwitch");
  ASSERT_TRUE(workbench_.masked());
  text = textOf(details());
  ASSERT_NE(text, nullptr);
  const QString masked = wholeText(*text);
  EXPECT_EQ(masked, details()->toPlainText());
  EXPECT_EQ(text->characterCount(), masked.size());
  EXPECT_FALSE(masked.contains(QStringLiteral("JANE")));
  EXPECT_FALSE(masked.contains(QStringLiteral("DOE")));
  EXPECT_FALSE(masked.contains(QStringLiteral("P9")));
  EXPECT_FALSE(masked.contains(QStringLiteral("TRC100")));
  EXPECT_TRUE(masked.contains(QString::fromUtf8("Claim details\nPayment 1 \u00B7 Balanced\nBilled $200.00")));
}

TEST_F(DetailsAccessibility, LongClaimIsReadBeyondTheView) {
  // One claim of 3,000 adjustment lines, amounts 0.01 to 30.00.
  std::string cas = "CAS*CO";
  for (int cents = 1; cents <= 3000; ++cents) {
    cas += "*45*" + std::to_string(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") + std::to_string(cents % 100) + "*";
  }
  cas.pop_back();
  load({file(QStringLiteral("many.835"),
             x12::interchange(x12::transaction("0003", {"BPR*I*0*C*ACH*CCP", "CLP*PCN-9*1*50*0**12", cas})))});
  workbench_.setSelected(5);
  DetailsView* view = details();
  QAccessibleTextInterface* text = textOf(view);
  ASSERT_NE(text, nullptr);
  const QString whole = view->toPlainText();
  ASSERT_TRUE(whole.endsWith(QStringLiteral("\nCO 45 \u00B7 $30.00")));
  EXPECT_EQ(text->characterCount(), whole.size());
  EXPECT_EQ(wholeText(*text), whole);

  // The last line is out of view: it has no box until a reader scrolls to it.
  const int last = static_cast<int>(whole.lastIndexOf(QLatin1Char('\n'))) + 1;
  int start = -1;
  int end = -1;
  EXPECT_EQ(text->textAtOffset(last + 2, QAccessible::LineBoundary, &start, &end),
            QString::fromUtf8("CO 45 \u00B7 $30.00"));
  EXPECT_EQ(std::pair(start, end), std::pair(last, static_cast<int>(whole.size())));
  EXPECT_TRUE(text->characterRect(last).isEmpty());
  text->scrollToSubstring(last, last + 2);
  view->viewport()->repaint();
  const QRect box = text->characterRect(last);
  ASSERT_FALSE(box.isEmpty());
  EXPECT_EQ(text->offsetAtPoint(box.center()), last);

  // Another claim: the offsets of the reconciliation part stay, the rest follows.
  workbench_.setSelected(1);
  EXPECT_EQ(wholeText(*text), view->toPlainText());
  EXPECT_EQ(text->characterCount(), view->toPlainText().size());
}

}  // namespace
