// The claims table: rows, cells, headers and the selection binding, through
// the real window's model and view.

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QItemSelectionModel>
#include <QSignalSpy>

#include "tests/views/WindowFixture.h"
#include "views/ClaimsTableModel.h"

namespace {

using fixture::dumpRows;
using fixture::lines;

// Checks the claims table through the window's own model and view, with workbench_ holding the
// selection and the masked state. The binding is tested both ways: a click or a cleared selection
// in the view has to reach workbench_, and workbench_.setSelected has to reach the view. In these
// tests a claim's id equals its row, counted from 0 across imports, so after loadBothFiles rows 0
// and 1 come from the first file and rows 2 to 4 from the second. A test that loads in steps has
// to wait for the later rows before it reads them.
class ClaimsTable : public fixture::WindowTest {
protected:
  // The tester attaches while the table is still empty, so it watches the inserts, resets and data
  // changes that follow. In Fatal mode a broken model rule ends the test program instead of
  // failing one expectation.
  ClaimsTable() : tester_(table()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal) {}

  QAbstractItemModel& model() { return *table()->model(); }
  // QItemSelectionModel::selectedRows lists a row only when all its columns are selected, so a
  // single selected cell would not count here.
  std::vector<int> selectedRows() {
    std::vector<int> rows;
    for (const QModelIndex& index : table()->selectionModel()->selectedRows()) rows.push_back(index.row());
    return rows;
  }

  // Declared in the derived class, so it is destroyed before the base fixture and what that owns.
  QAbstractItemModelTester tester_;
};

TEST_F(ClaimsTable, RowsAcrossTwoFilesWithAndWithoutIdentifiers) {
  loadBothFiles();
  // The fourth claim has neither number nor name and still gets its row. A dash and 0.00 are
  // different cells: compare the patient share of PCN-2 with that of PCN-3.
  EXPECT_EQ(dumpRows(model()), lines({"PCN-1 | JANE DOE | 1 | 100.00 | 25.00",
                                      "PCN-2 | RICHARD ROE | 4 | 0.00 | \u2014",
                                      "PCN-3 | <b>Ann</b> | 22 | -40.00 | 0.00",
                                      " |  | 2 | 30.00 | \u2014",
                                      "PCN-5 | ANN SMITH | 1 | 80.00 | 10.00"}));
  // Both spies start after the load, so they count what the switch causes and not the arrival of
  // the rows.
  QSignalSpy resets(&model(), &QAbstractItemModel::modelReset);
  QSignalSpy changes(&model(), &QAbstractItemModel::dataChanged);
  click("maskSwitch");
  ASSERT_TRUE(workbench_.masked());
  // The number is the row plus one, so the claim without a number of its own reads "Claim 4".
  EXPECT_EQ(dumpRows(model()), lines({"Claim 1 | Hidden | 1 | 100.00 | 25.00",
                                      "Claim 2 | Hidden | 4 | 0.00 | \u2014",
                                      "Claim 3 | Hidden | 22 | -40.00 | 0.00",
                                      "Claim 4 | Hidden | 2 | 30.00 | \u2014",
                                      "Claim 5 | Hidden | 1 | 80.00 | 10.00"}));
  // Masking touches the two identifier columns and nothing else.
  EXPECT_EQ(resets.count(), 0);
  // The count is asserted first because the next lines index into the spy. One signal has to span
  // rows 0 to 4 and columns 0 to 1, given as its top left and bottom right cells.
  ASSERT_EQ(changes.count(), 1);
  EXPECT_EQ(changes[0][0].toModelIndex(), model().index(0, 0));
  EXPECT_EQ(changes[0][1].toModelIndex(), model().index(4, 1));
}

TEST_F(ClaimsTable, LaterImportsAppendRowsWithNewIds) {
  // The second file goes first here: its three claims take numbers 1 to 3, and the first file's
  // two continue with 4 and 5 instead of starting again at 1.
  load({file(QStringLiteral("second.835"), fixture::secondFile())});
  load({file(QStringLiteral("first.835"), fixture::firstFile())});
  click("maskSwitch");
  QStringList claims;
  for (int row = 0; row < model().rowCount(); ++row) claims << model().index(row, 0).data().toString();
  EXPECT_EQ(claims, lines({"Claim 1", "Claim 2", "Claim 3", "Claim 4", "Claim 5"}));
}

TEST_F(ClaimsTable, HeadersAndColumns) {
  QStringList titles;
  for (int section = 0; section < model().columnCount(); ++section) {
    titles << model().headerData(section, Qt::Horizontal).toString();
    EXPECT_FALSE(model().headerData(section, Qt::Horizontal, Qt::ToolTipRole).toString().isEmpty()) << section;
  }
  EXPECT_EQ(titles, lines({"Claim", "Patient", "Status", "Insurance paid", "Patient share"}));

  QHeaderView* header = table()->horizontalHeader();
  EXPECT_EQ(header->sectionSize(2), 55);
  // 20 is under the smallest width and ends at 45, while 300 below is taken as it is.
  header->resizeSection(2, 20);
  EXPECT_EQ(header->sectionSize(2), 45);
  header->resizeSection(2, 300);
  EXPECT_EQ(header->sectionSize(2), 300);

  // Sorting by a header click would break the match between row and claim id that the selection
  // tests use.
  EXPECT_FALSE(table()->isSortingEnabled());
  EXPECT_FALSE(header->sectionsClickable());
  EXPECT_EQ(table()->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(table()->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(table()->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
}

TEST_F(ClaimsTable, ChoosingARowSetsTheSelectionAndClearingRemovesIt) {
  loadBothFiles();
  show();
  // The click lands in column 1, yet the whole row has to be selected. The window is shown first
  // so that the cell has a place to click.
  const QRect cell = table()->visualRect(model().index(2, 1));
  QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, cell.center());
  // An empty optional never equals a number, so this also checks that something is selected.
  EXPECT_EQ(workbench_.selected(), 2);
  EXPECT_EQ(selectedRows(), std::vector<int>{2});

  table()->clearSelection();
  EXPECT_EQ(workbench_.selected(), std::nullopt);
}

TEST_F(ClaimsTable, TheStateSelectsTheRow) {
  loadBothFiles();
  workbench_.setSelected(3);
  EXPECT_EQ(selectedRows(), std::vector<int>{3});
  workbench_.setSelected(1);
  EXPECT_EQ(selectedRows(), std::vector<int>{1});
  // An id that names no row selects nothing, and is left alone.
  workbench_.setSelected(99);
  // Row 1 was selected before, so the view has to drop it without writing the empty selection
  // back. A clearSelection on the view does write back, as the test above shows.
  EXPECT_TRUE(selectedRows().empty());
  EXPECT_EQ(workbench_.selected(), 99);
  workbench_.setSelected(std::nullopt);
  EXPECT_TRUE(selectedRows().empty());
}

TEST_F(ClaimsTable, MaskToggleAndLaterImportsKeepTheSelection) {
  load({file(QStringLiteral("first.835"), fixture::firstFile())});
  workbench_.setSelected(1);
  // A model reset would drop the view's selection; the switch has to change cells in place.
  click("maskSwitch");
  EXPECT_EQ(workbench_.selected(), 1);
  EXPECT_EQ(selectedRows(), std::vector<int>{1});
  click("maskSwitch");
  EXPECT_EQ(selectedRows(), std::vector<int>{1});

  // The new claims become rows 2 to 4, so row 1 is still the same claim.
  load({file(QStringLiteral("second.835"), fixture::secondFile())});
  EXPECT_EQ(workbench_.selected(), 1);
  EXPECT_EQ(selectedRows(), std::vector<int>{1});
}

TEST_F(ClaimsTable, SelectionSetBeforeTheRowsExistSelectsThemOnArrival) {
  // What "--review-sample" does: select row 0, then read.
  workbench_.setSelected(0);
  workbench_.importFiles({file(QStringLiteral("first.835"), fixture::firstFile()).toStdString()});
  // importFiles only starts the reading; the rows come with finishIntake. Until then the chosen id
  // 0 has no row to select.
  EXPECT_TRUE(selectedRows().empty());
  finishIntake();
  EXPECT_EQ(selectedRows(), std::vector<int>{0});
  EXPECT_EQ(workbench_.selected(), 0);
}

TEST_F(ClaimsTable, ClearEmptiesTheTableAndTheSelection) {
  loadBothFiles();
  workbench_.setSelected(4);
  click("clearButton");
  EXPECT_EQ(model().rowCount(), 0);
  // Unlike an unknown id set by hand, which stays, clearing resets the selection in the state as
  // well.
  EXPECT_EQ(workbench_.selected(), std::nullopt);
  EXPECT_TRUE(selectedRows().empty());
}

// Rows past the first step reach the views on later turns of the event loop,
// appended, so that the table of a file of millions of claims never holds
// the interface thread. Two rows a step show it on the small files.
class ClaimsTableInSteps : public ClaimsTable {
protected:
  // The base constructor has already run, so the table and its model exist, and the step is set
  // before a test loads any file.
  ClaimsTableInSteps() { claimsModel().setRowsPerStep(2); }

  // The cast result is dereferenced unchecked, so the view has to hold the ClaimsTableModel
  // itself; a proxy model in between would give null.
  ClaimsTableModel& claimsModel() { return *qobject_cast<ClaimsTableModel*>(table()->model()); }
  bool allRowsShown() {
    // qWaitFor runs the event loop, which the later steps need, and returns false after two
    // seconds. Callers assert the result, since the row checks after it mean nothing on a partial
    // table.
    return QTest::qWaitFor([this] { return !claimsModel().showingMore(); }, 2000);
  }
};

TEST_F(ClaimsTableInSteps, RowsArriveAppendedAndReadTheStateAsTheyCome) {
  QSignalSpy inserted(&model(), &QAbstractItemModel::rowsInserted);
  loadBothFiles();
  // No event loop turn is awaited between the load and this line, so just the first step is in.
  EXPECT_EQ(model().rowCount(), 2);
  // Hidden while the rest is still to come: the later rows are masked too.
  click("maskSwitch");
  ASSERT_TRUE(allRowsShown());
  EXPECT_EQ(dumpRows(model()), lines({"Claim 1 | Hidden | 1 | 100.00 | 25.00",
                                      "Claim 2 | Hidden | 4 | 0.00 | \u2014",
                                      "Claim 3 | Hidden | 22 | -40.00 | 0.00",
                                      "Claim 4 | Hidden | 2 | 30.00 | \u2014",
                                      "Claim 5 | Hidden | 1 | 80.00 | 10.00"}));
  QList<QPair<int, int>> ranges;
  // Arguments 1 and 2 of rowsInserted are the first and last new row; argument 0 is the parent.
  for (const QList<QVariant>& signal : inserted) ranges << qMakePair(signal[1].toInt(), signal[2].toInt());
  // Five rows at two a step: rows 0 and 1 are there at once and not announced as an insert, then
  // come 2 to 3, then 4 alone.
  EXPECT_EQ(ranges, (QList<QPair<int, int>>{{2, 3}, {4, 4}}));

  // A later import keeps every row shown and appends its own.
  load({file(QStringLiteral("again.835"), fixture::secondFile())});
  // A table that already has rows does not grow at once: the three new claims all wait for later
  // turns.
  EXPECT_EQ(model().rowCount(), 5);
  ASSERT_TRUE(allRowsShown());
  EXPECT_EQ(dumpRows(model()).mid(5), lines({"Claim 6 | Hidden | 22 | -40.00 | 0.00",
                                             "Claim 7 | Hidden | 2 | 30.00 | \u2014",
                                             "Claim 8 | Hidden | 1 | 80.00 | 10.00"}));
}

TEST_F(ClaimsTableInSteps, AChosenRowIsSelectedOnArrivalAndClearStopsTheRest) {
  loadBothFiles();
  // Row 4 comes in the last step, so the id waits in the state through the steps before it.
  workbench_.setSelected(4);
  EXPECT_TRUE(selectedRows().empty());
  ASSERT_TRUE(allRowsShown());
  EXPECT_EQ(selectedRows(), std::vector<int>{4});
  EXPECT_EQ(workbench_.selected(), 4);

  load({file(QStringLiteral("again.835"), fixture::secondFile())});
  // Makes sure the clear falls in the middle of an arrival; otherwise the checks below would prove
  // nothing.
  EXPECT_TRUE(claimsModel().showingMore());
  click("clearButton");
  EXPECT_EQ(model().rowCount(), 0);
  EXPECT_FALSE(claimsModel().showingMore());
  // Runs the event loop for a while, so that a step still queued would get its chance to add rows
  // to the cleared table.
  QTest::qWait(20);
  EXPECT_EQ(model().rowCount(), 0);
  EXPECT_TRUE(selectedRows().empty());
}

}  // namespace

namespace {

TEST_F(ClaimsTable, FindingsAreMarkedInTheClaimCellAndDenialsAndReversalsInTheStatusCell) {
  // PCN-1 and PCN-2 bill more than is paid and adjusted; the second payment
  // has a variance; the first file again is the same payment received twice.
  loadBothFiles();
  // Gives seven rows: 5 and 6 repeat 0 and 1. The later copies carry the mark for a repeated
  // payment, the earlier ones do not.
  load({file(QStringLiteral("again.835"), fixture::firstFile())});
  const QString both = QStringLiteral("Does not balance \u00B7 Payment received twice");
  // The switch is clicked once, on the second pass, and the same marks are expected again: hiding
  // identifiers must not change them.
  for (const bool masked : {false, true}) {
    SCOPED_TRACE(masked ? "hidden" : "shown");
    if (masked) click("maskSwitch");
    QStringList marks;
    QStringList statuses;
    std::vector<int> widths;
    for (int row = 0; row < model().rowCount(); ++row) {
      const QModelIndex claim = model().index(row, static_cast<int>(ClaimColumn::claim));
      const QIcon icon = claim.data(Qt::DecorationRole).value<QIcon>();
      // 0 stands for no icon. If an icon lists no sizes, value(0) gives an invalid size of width
      // -1, which the check for more than 0 below also rejects.
      widths.push_back(icon.isNull() ? 0 : icon.availableSizes().value(0).width());
      EXPECT_EQ(claim.data(Qt::ToolTipRole).toString(), claim.data(Qt::AccessibleDescriptionRole).toString());
      marks << claim.data(Qt::ToolTipRole).toString();
      // No other cell carries it; the Status cell has marks of its own.
      for (int column = 1; column < claimColumnCount; ++column) {
        if (column == static_cast<int>(ClaimColumn::status)) continue;
        EXPECT_FALSE(model().index(row, column).data(Qt::DecorationRole).isValid()) << row << column;
      }
      const QModelIndex status = model().index(row, static_cast<int>(ClaimColumn::status));
      EXPECT_EQ(status.data(Qt::ToolTipRole).toString(), status.data(Qt::AccessibleDescriptionRole).toString());
      // Icon and text go together: a status without a mark has neither.
      EXPECT_EQ(status.data(Qt::DecorationRole).isValid(), !status.data(Qt::ToolTipRole).toString().isEmpty());
      statuses << status.data(Qt::ToolTipRole).toString();
    }
    // PCN-2 has status 4, PCN-3 status 22 (and again in the repeated file).
    EXPECT_EQ(statuses, QStringList({QString(), QStringLiteral("Denied"), QStringLiteral("Reversal"), QString(),
                                     QString(), QString(), QStringLiteral("Denied")}));
    // QIcon has no equality operator, so the icons are drawn at 32 pixels and compared as images.
    const auto image = [&](int row, ClaimColumn column) {
      return model().index(row, static_cast<int>(column)).data(Qt::DecorationRole).value<QIcon>().pixmap(32).toImage();
    };
    // Each mark its own icon, none like the finding marks.
    EXPECT_NE(image(1, ClaimColumn::status), image(2, ClaimColumn::status));
    EXPECT_NE(image(1, ClaimColumn::status), image(0, ClaimColumn::claim));
    EXPECT_NE(image(2, ClaimColumn::status), image(2, ClaimColumn::claim));
    EXPECT_EQ(marks, QStringList({QStringLiteral("Does not balance"), QStringLiteral("Does not balance"),
                                  QStringLiteral("Payment has a variance"), QStringLiteral("Payment has a variance"),
                                  QStringLiteral("Payment has a variance"), both, both}));
    // One mark of each kind takes one icon's width, the two marks two, side by side.
    ASSERT_EQ(widths.size(), 7u);
    EXPECT_GT(widths[0], 0);
    EXPECT_EQ(widths[2], widths[0]);
    // More than twice the width, so there is a gap between the two marks.
    EXPECT_GT(widths[5], widths[0] * 2);
    // The claim's own circle and its payment's triangle are not the same icon.
    const QImage circle = model().index(0, 0).data(Qt::DecorationRole).value<QIcon>().pixmap(32).toImage();
    const QImage triangle = model().index(2, 0).data(Qt::DecorationRole).value<QIcon>().pixmap(32).toImage();
    EXPECT_NE(circle, triangle);
  }
  // The marks live in existing cells and add no column.
  EXPECT_EQ(model().columnCount(), claimColumnCount);
}

}  // namespace
