// Where the details column scrolls when the selection changes: a selected
// claim's details come to the top, past every reconciliation block above
// them; clearing the selection leaves the column where it is.

#include <QItemSelectionModel>
#include <QScrollBar>
#include <string>
#include <vector>

#include "tests/views/WindowFixture.h"

namespace {

constexpr int payments = 1500;

std::string transaction(const std::string& control, const std::vector<std::string>& body) {
  std::string text = "ST*835*" + control + "~";
  for (const std::string& segment : body) text += segment + "~";
  return text + "SE*" + std::to_string(body.size() + 2) + "*" + control + "~";
}

// `payments` transactions of one claim each; the last claim has forty
// service lines, so its details are taller than the column.
std::string manyPayments() {
  std::string transactions;
  for (int i = 1; i < payments; ++i) {
    const std::string control = std::to_string(i);
    transactions += transaction(control, {"BPR*I*10*C*ACH*CCP", "CLP*PCN-" + control + "*1*10*10**12"});
  }
  std::vector<std::string> last{"BPR*I*40*C*ACH*CCP", "CLP*LAST*1*40*40**12", "NM1*QC*1*LAST*CLAIM"};
  for (int line = 1; line <= 40; ++line) last.push_back("SVC*HC:9921" + std::to_string(line % 10) + "*1*1");
  transactions += transaction(std::to_string(payments), last);
  return x12::interchange(transactions);
}

class DetailsScroll : public fixture::WindowTest {
protected:
  void SetUp() override {
    load({file(QStringLiteral("many.835"), manyPayments())});
    ASSERT_EQ(workbench_.status(), "1 file(s) loaded");
    // From no claim, the column at its top: the load selected the first.
    workbench_.setSelected(std::nullopt);
    details()->verticalScrollBar()->setValue(0);
    show();
  }

  void selectRow(int row) {
    table()->selectionModel()->setCurrentIndex(table()->model()->index(row, 0),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }

  /// Where the "Claim details" heading is drawn, in the column's viewport.
  QRect headingRect() {
    const QString text = details()->toPlainText();
    const qsizetype heading = text.indexOf(QStringLiteral("Claim details"));
    if (heading < 0) return {};
    details()->viewport()->repaint();  // lays out what is in view
    return details()->characterRect(static_cast<int>(heading));
  }

  QScrollBar* bar() { return details()->verticalScrollBar(); }
};

TEST_F(DetailsScroll, SelectingTheLastClaimBringsItsDetailsToTheTop) {
  ASSERT_EQ(bar()->value(), 0);
  selectRow(payments - 1);
  ASSERT_EQ(workbench_.selected(), payments - 1);

  const QRect heading = headingRect();
  ASSERT_FALSE(heading.isEmpty()) << "the heading is out of view";
  // Only the separator and one gap above the heading, as at the column's top.
  EXPECT_GE(heading.top(), 0);
  EXPECT_LT(heading.top(), 2 * heading.height());
  // The reconciliation blocks are still there, above: reachable by scrolling up.
  EXPECT_GT(bar()->value(), payments * heading.height());
  EXPECT_LT(bar()->value(), bar()->maximum());
  bar()->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_TRUE(headingRect().isEmpty());
  EXPECT_TRUE(details()->toPlainText().startsWith(QStringLiteral("Payment reconciliation")));

  // A claim of a few lines cannot reach the top: the column ends with it in view.
  selectRow(0);
  EXPECT_EQ(bar()->value(), bar()->maximum());
  const QRect shortClaim = headingRect();
  ASSERT_FALSE(shortClaim.isEmpty());
  EXPECT_LT(shortClaim.bottom(), details()->viewport()->height());
}

TEST_F(DetailsScroll, ClearingTheSelectionKeepsThePosition) {
  selectRow(payments - 1);
  bar()->setValue(bar()->value() / 2);  // the user scrolls up into the payments
  const int position = bar()->value();
  table()->selectionModel()->clearSelection();
  ASSERT_EQ(workbench_.selected(), std::nullopt);
  EXPECT_EQ(bar()->value(), position);

  // Toggling the switch redraws the column but is no new selection.
  selectRow(payments - 1);
  bar()->setValue(bar()->value() / 2);
  const int before = bar()->value();
  workbench_.setMasked(true);
  EXPECT_EQ(bar()->value(), before);
}

}  // namespace
