// Where the details column scrolls when the selection changes: a selected
// claim's details come to the top, past every reconciliation block above
// them; clearing the selection leaves the column where it is.

#include <QItemSelectionModel>
#include <QScrollBar>
#include <string>
#include <vector>

#include "report/Adjustments.h"
#include "tests/report/Builders.h"
#include "tests/views/WindowFixture.h"

namespace {

constexpr int payments = 1500;

std::string transaction(const std::string& control, const std::vector<std::string>& body) {
  std::string text = "ST*835*" + control + "~";
  for (const std::string& segment : body) text += segment + "~";
  return text + "SE*" + std::to_string(body.size() + 2) + "*" + control + "~";
}

// `payments` transactions of one claim each; the last claim has forty
// service lines, so its details are taller than the column. Every third
// claim is denied, which adds a line to its block, and the claims'
// adjustments add a section above the blocks: the column's estimates of
// where each entry starts count both.
std::string manyPayments() {
  std::string transactions;
  for (int i = 1; i < payments; ++i) {
    const std::string control = std::to_string(i);
    const std::string status = i % 3 == 0 ? "4" : "1";
    transactions += transaction(control, {"BPR*I*10*C*ACH*CCP", "CLP*PCN-" + control + "*" + status + "*10*10**12",
                                          "CAS*CO*" + std::to_string(40 + i % 12) + "*0"});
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

  /// Where the first line that reads `line` whole is drawn, in the column's viewport.
  QRect lineRect(const QString& line) {
    const QString text = QLatin1Char('\n') + details()->toPlainText() + QLatin1Char('\n');
    const qsizetype at = text.indexOf(QLatin1Char('\n') + line + QLatin1Char('\n'));
    if (at < 0) return {};
    details()->viewport()->repaint();  // lays out what is in view
    return details()->characterRect(static_cast<int>(at));
  }
  /// Where the "Claim details" heading is drawn.
  QRect headingRect() { return lineRect(QStringLiteral("Claim details")); }

  QScrollBar* bar() { return details()->verticalScrollBar(); }
};

TEST_F(DetailsScroll, SelectingTheLastClaimBringsItsPaymentAndItsDetailsIntoView) {
  ASSERT_EQ(bar()->value(), 0);
  selectRow(payments - 1);
  ASSERT_EQ(workbench_.selected(), payments - 1);

  // Its payment's block, just above the details, goes to the top, the
  // heading below it.
  const QRect block = lineRect(QStringLiteral("Payment %1").arg(payments));
  const QRect heading = headingRect();
  ASSERT_FALSE(block.isEmpty()) << "the block is out of view";
  ASSERT_FALSE(heading.isEmpty()) << "the heading is out of view";
  EXPECT_GE(block.top(), 0);
  EXPECT_LT(block.top(), 2 * block.height());
  EXPECT_LT(heading.bottom(), details()->viewport()->height());
  // The reconciliation blocks are still there, above: reachable by scrolling up.
  EXPECT_GT(bar()->value(), payments * heading.height());
  EXPECT_LT(bar()->value(), bar()->maximum());
  bar()->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_TRUE(headingRect().isEmpty());
  EXPECT_TRUE(details()->toPlainText().startsWith(QStringLiteral("Payment reconciliation")));

  // The first claim's payment lies far above its details: the details come
  // to the top, and a claim of a few lines cannot reach it, so the column
  // ends with it in view; its block stays marked where it is.
  selectRow(0);
  EXPECT_EQ(bar()->value(), bar()->maximum());
  const QRect shortClaim = headingRect();
  ASSERT_FALSE(shortClaim.isEmpty());
  EXPECT_LT(shortClaim.bottom(), details()->viewport()->height());
  EXPECT_TRUE(details()->entryItems(1).front().highlighted);
  EXPECT_FALSE(details()->entryItems(payments).front().highlighted);
}

using FewPayments = fixture::WindowTest;

TEST_F(FewPayments, AClaimsPaymentBlockComesIntoViewMarkedAboveItsDetails) {
  // Four payments of two claims each, the second of which has forty service
  // lines: every block fits in the view above the details, which the
  // column can scroll past.
  std::string transactions;
  for (int p = 1; p <= 4; ++p) {
    const std::string control = std::to_string(p);
    std::vector<std::string> body{"BPR*I*20*C*ACH*CCP", "TRN*1*TRACE" + control + "*1512345678",
                                  "CLP*A" + control + "*1*10*10", "CLP*B" + control + "*1*10*10"};
    for (int line = 1; line <= 40; ++line) body.push_back("SVC*HC:9921" + std::to_string(line % 10) + "*0*0");
    transactions += transaction(control, body);
  }
  load({file(QStringLiteral("four.835"), x12::interchange(transactions))});
  show();
  DetailsView* view = details();
  for (const int row : {3, 7, 1}) {
    SCOPED_TRACE(row);
    table()->selectionModel()->setCurrentIndex(table()->model()->index(row, 0),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const int payment = row / 2;
    view->viewport()->repaint();
    for (int p = 0; p < 4; ++p) {
      EXPECT_EQ(view->entryItems(static_cast<std::size_t>(1 + p)).front().highlighted, p == payment) << p;
    }
    // The block's title is the first line in view, the heading of the details below it.
    const QString text = view->toPlainText();
    const QString title = QStringLiteral("Payment %1 \u00B7 TRACE%1").arg(payment + 1);
    const QRect titleBox = view->characterRect(static_cast<int>(text.indexOf(title + QLatin1Char('\n'))));
    const QRect headingBox = view->characterRect(static_cast<int>(text.indexOf(QStringLiteral("Claim details"))));
    ASSERT_FALSE(titleBox.isEmpty());
    ASSERT_FALSE(headingBox.isEmpty());
    EXPECT_LT(titleBox.top(), 2 * titleBox.height());
    EXPECT_LT(headingBox.bottom(), view->viewport()->height());
  }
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

namespace {

// Forty payments of one balanced claim each: every other one denied, and
// each claim's adjustment under one of fifteen reasons, when asked for.
Remittances estimatedReview(bool denials, bool adjustments) {
  Remittances review;
  for (int p = 0; p < 40; ++p) {
    Remittance payment;
    payment.payment = 10;
    Claim claim;
    claim.billed = claim.paid = 10;
    claim.status = denials && p % 2 == 0 ? "4" : "1";
    if (adjustments) {
      Adjustment adjustment;
      adjustment.group = "CO";
      adjustment.code = builders::keep(std::to_string(p % 15));
      claim.adjustments = {adjustment};
    }
    payment.claims = {claim};
    review.push_back(std::move(payment));
  }
  return review;
}

// How far the column can scroll once every entry was laid out, less how far
// it could before any was.
int estimateError(const Remittances& review) {
  const ERAReport::ReviewFindings findings = ERAReport::checkReview(review);
  const std::optional<ERAReport::AdjustmentsByReason> adjustments = ERAReport::adjustmentsByReason(review);
  const std::vector<PaymentSums> sums;
  DetailsView view;
  view.resize(900, 200);  // no line wraps
  view.showItems(review, sums, findings, adjustments, false, {});
  QScrollBar* bar = view.verticalScrollBar();
  const int estimated = bar->maximum();
  view.show();
  if (!QTest::qWaitForWindowExposed(&view)) ADD_FAILURE() << "not shown";
  for (int value = 0; value <= bar->maximum(); value += 100) {
    bar->setValue(value);
    view.viewport()->repaint();
  }
  return bar->maximum() - estimated;
}

TEST(DetailsEstimates, TheHeadWithItsAdjustmentsAndTheDenialLinesAreCountedBeforeLayout) {
  // The estimate of a line may miss by what a font's leading adds, the same
  // for every block; the section and the denials' lines add nothing to that.
  const int plain = estimateError(estimatedReview(false, false));
  EXPECT_EQ(estimateError(estimatedReview(true, false)), plain);
  EXPECT_EQ(estimateError(estimatedReview(false, true)), plain);
  EXPECT_EQ(estimateError(estimatedReview(true, true)), plain);
}

}  // namespace
