// The adjustments by reason in the window: "Show all…" in the details
// column opens their table, which copies as tab-separated text and goes from
// a reason to the claims that carry it.

#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

#include "tests/views/WindowFixture.h"
#include "views/AdjustmentsWindow.h"

namespace {

using fixture::child;

class Adjustments : public fixture::WindowTest {
protected:
  // The first file twice around the second: CO 45 on rows 0 and 5 (claim
  // level), PR 1 on a line of both, the provider's WO in the second file.
  void SetUp() override {
    load({file(QStringLiteral("first.835"), fixture::firstFile()),
          file(QStringLiteral("second.835"), fixture::secondFile()),
          file(QStringLiteral("again.835"), fixture::firstFile())});
    workbench_.setSelected(std::nullopt);
    show();
  }

  /// The offset of the line that reads `line` whole in the column's text.
  int lineOffset(const QString& line) {
    const QString text = QLatin1Char('\n') + details()->toPlainText() + QLatin1Char('\n');
    return static_cast<int>(text.indexOf(QLatin1Char('\n') + line + QLatin1Char('\n')));
  }

  AdjustmentsWindow* opened() { return window_->findChild<AdjustmentsWindow*>(QStringLiteral("adjustmentsWindow")); }
};

TEST_F(Adjustments, ShowAllOpensEveryRowAndEachReasonFindsItsClaimsInTurn) {
  const int link = lineOffset(QStringLiteral("Show all\u2026"));
  ASSERT_GE(link, 0);
  // A click beside the words selects as text does and opens nothing.
  details()->viewport()->repaint();
  const QRect box = details()->characterRect(link);  // in the viewport
  ASSERT_FALSE(box.isEmpty());
  const QPoint words = box.center();
  const QPoint beside(details()->viewport()->width() - 4, words.y());
  QTest::mouseClick(details()->viewport(), Qt::LeftButton, {}, beside);
  EXPECT_EQ(opened(), nullptr);
  QTest::mouseClick(details()->viewport(), Qt::LeftButton, {}, words);
  AdjustmentsWindow* adjustments = opened();
  ASSERT_NE(adjustments, nullptr);
  EXPECT_TRUE(adjustments->isVisible());

  QTableView* rows = child<QTableView>(*adjustments, "adjustmentsTable");
  EXPECT_EQ(fixture::dumpRows(*rows->model()),
            QStringList({QStringLiteral("CO | 45 | 2 | 0 |  | $150.00"), QStringLiteral("PR | 1 | 2 | 2 |  | $-10.00"),
                         QStringLiteral("Provider | WO |  |  | 1 | $5.00")}));

  // "Copy All": every row, a tab between fields; Ctrl+C the selected ones.
  QTest::mouseClick(child<QPushButton>(*adjustments, "copyAllButton"), Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            QStringLiteral("CO\t45\t2\t0\t\t$150.00\nPR\t1\t2\t2\t\t$-10.00\nProvider\tWO\t\t\t1\t$5.00"));
  rows->selectionModel()->select(rows->model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_EQ(adjustments->selectedText(), QStringLiteral("Provider\tWO\t\t\t1\t$5.00"));

  // Enter on a row selects the next claim with its reason, round the review.
  adjustments->activateWindow();
  rows->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([rows] { return rows->hasFocus(); }));
  rows->setCurrentIndex(rows->model()->index(0, 0));
  QPushButton* next = child<QPushButton>(*adjustments, "nextClaimButton");
  EXPECT_TRUE(next->isEnabled());
  std::vector<std::int64_t> visited;
  for (int press = 0; press < 3; ++press) {
    QTest::keyClick(rows, Qt::Key_Return);
    visited.push_back(workbench_.selected().value_or(-1));
  }
  EXPECT_EQ(visited, (std::vector<std::int64_t>{0, 5, 0}));
  // The button does the same, here for a reason on service lines only.
  rows->setCurrentIndex(rows->model()->index(1, 0));
  QTest::mouseClick(next, Qt::LeftButton);
  EXPECT_EQ(workbench_.selected(), std::optional<std::int64_t>(5));
  // A provider's reason is on no claim.
  rows->setCurrentIndex(rows->model()->index(2, 0));
  EXPECT_FALSE(next->isEnabled());
  QTest::keyClick(rows, Qt::Key_Return);
  EXPECT_EQ(workbench_.selected(), std::optional<std::int64_t>(5));

  // Identifiers hidden: codes and amounts stay, in the column and the table.
  const QStringList before = fixture::dumpRows(*rows->model());
  click("maskSwitch");
  EXPECT_EQ(fixture::dumpRows(*rows->model()), before);
  EXPECT_GE(lineOffset(QStringLiteral("CO 45 \u00B7 $150.00 \u00B7 2 claim(s)")), 0);
}

TEST_F(Adjustments, EnterOnShowAllInTheColumnOpensTheTable) {
  const int link = lineOffset(QStringLiteral("Show all\u2026"));
  ASSERT_GE(link, 0);
  details()->setFocus();
  details()->setSelectionRange(link - 3, link - 3);  // the line above
  QTest::keyClick(details(), Qt::Key_Return);
  EXPECT_EQ(opened(), nullptr);
  details()->setSelectionRange(link + 2, link + 2);
  QTest::keyClick(details(), Qt::Key_Return);
  ASSERT_NE(opened(), nullptr);
  EXPECT_TRUE(opened()->isVisible());
}

TEST(AdjustmentsTable, TooLargeToSumSaysSoOverNoRows) {
  AdjustmentsWindow adjustments;
  adjustments.showAdjustments(std::nullopt);
  EXPECT_TRUE(fixture::dumpRows(*child<QTableView>(adjustments, "adjustmentsTable")->model()).isEmpty());
  QLabel* summary = child<QLabel>(adjustments, "adjustmentsSummary");
  EXPECT_FALSE(summary->isHidden());
  EXPECT_EQ(summary->text(), QStringLiteral("The adjustments are too large to sum."));
  EXPECT_FALSE(child<QPushButton>(adjustments, "nextClaimButton")->isEnabled());
  // A field's own tabs and line breaks would start others.
  ERAReport::AdjustmentsByReason table;
  table.reasons.push_back({"C\tO", "4\n5", 1, 0, 100});
  adjustments.showAdjustments(table);
  EXPECT_TRUE(summary->isHidden());
  EXPECT_EQ(adjustmentsText(table), QStringLiteral("C O\t4 5\t1\t0\t\t$1.00"));
}

}  // namespace
