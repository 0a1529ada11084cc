// The status line keeps to three lines however many files failed, and says
// in full, with each failed file's name, what it cut; the keys start in the
// claims table, whose current row shows a focus frame.

#include <QAccessible>
#include <QFontMetrics>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QItemSelectionModel>

#include "tests/views/WindowFixture.h"
#include "views/FailuresWindow.h"

namespace {

using fixture::child;

// A single UTF-16 unit, which is why the tests below can drop it with left(size - 1) or chopped(1)
// and compare what remains with the uncut text.
const QString ellipsis = QStringLiteral("\u2026");

TEST(ElidedToLines, CutsAfterTheLastLineThatFits) {
  const QFont font;
  const QFontMetrics metrics(font);
  // Just wide enough for one numbered sentence, with two pixels to spare, so forty sentences need
  // far more than three lines.
  const int width = metrics.horizontalAdvance(QStringLiteral("File 10: unsupported file extension.")) + 2;
  QString many;
  for (int n = 1; n <= 40; ++n) many += QStringLiteral("File %1: unsupported file extension. ").arg(n);
  // Drops the space after the last sentence.
  many.chop(1);
  // Wraps the text as a label of this width would, in a rectangle tall enough not to limit it, and
  // divides the height by the line spacing.
  auto lineCount = [&](const QString& text) {
    return metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, text).height() / metrics.lineSpacing();
  };

  EXPECT_EQ(elidedToLines(QStringLiteral("1 file(s) loaded"), font, width, 3), QStringLiteral("1 file(s) loaded"));
  EXPECT_EQ(elidedToLines(many, font, 0, 3), many) << "no width yet: nothing to cut to";
  const QString three = elidedToLines(many, font, width, 3);
  EXPECT_TRUE(three.endsWith(ellipsis)) << three.toStdString();
  // Without the ellipsis the result must be an exact prefix: text is cut from the end, never
  // reworded.
  EXPECT_TRUE(many.startsWith(three.left(three.size() - 1)));
  EXPECT_EQ(lineCount(three), 3);
  // The plain space between the sentences shows that no line break is put into the text; wrapping
  // stays with whoever draws it.
  EXPECT_TRUE(three.startsWith(QStringLiteral("File 1: unsupported file extension. File 2: ")));
  const QString one = elidedToLines(many, font, width, 1);
  EXPECT_EQ(lineCount(one), 1);
  EXPECT_TRUE(one.endsWith(ellipsis));
}

class StatusLine : public fixture::WindowTest {
protected:
  /// Imports `count` files that all fail, named remit-1.pdf and so on.
  void importFailing(int count) {
    // The files are never written to disk. They still fail as unsupported, not as unreadable, so
    // the extension decides before any reading.
    QStringList paths;
    for (int n = 1; n <= count; ++n) paths << dir_.filePath(QStringLiteral("remit-%1.pdf").arg(n));
    load(paths);
  }

  QLabel* status() { return child<QLabel>(*window_, "status"); }
};

TEST_F(StatusLine, ManyFailuresKeepToThreeLinesAndTheTableItsPlace) {
  loadBothFiles();
  show();
  const int lineSpacing = status()->fontMetrics().lineSpacing();
  // The height beside a short status without failures, the baseline for how much room a long
  // status may take.
  const int tableAlone = table()->height();
  EXPECT_FALSE(child<QPushButton>(*window_, "failuresButton")->isVisible());

  importFailing(30);
  // Lets the pending layout run; the heights read next would otherwise be those from before the
  // import.
  QCoreApplication::processEvents();
  const int tableWithThirty = table()->height();
  importFailing(300);
  QCoreApplication::processEvents();
  // Both imports overflow three lines, so ten times as many failures must not cost the table
  // another pixel.
  EXPECT_EQ(table()->height(), tableWithThirty);
  // The table may give up less than three text lines and two pixels in all, the same allowance the
  // status line gets.
  EXPECT_GT(table()->height(), tableAlone - 3 * lineSpacing - 2);
  EXPECT_LE(status()->height(), 3 * lineSpacing + 2);

  // The count, then the first failures by name; the line ends with "…".
  const QString whole = QString::fromStdString(workbench_.status());
  // Loaded files add up over imports, while failures are those of the latest one: after 30 and
  // then 300 the count is 300, not 330.
  ASSERT_TRUE(whole.startsWith(QString::fromUtf8("2 file(s) loaded \u00B7 300 failed. "
                                                 "File 1 (remit-1.pdf): unsupported file extension. File 2 (")));
  // Even the uncut status names only twenty files: 300 - 20 = 280. The cut on screen comes on top
  // of that and falls earlier.
  ASSERT_TRUE(whole.endsWith(QString::fromUtf8("\u2026 and 280 more")));
  EXPECT_TRUE(status()->text().endsWith(ellipsis));
  EXPECT_TRUE(whole.startsWith(status()->text().chopped(1)));
  // The tooltip names the first twenty, one a line, and counts the rest.
  const QStringList named = status()->toolTip().split(u'\n');
  // One line for the count, twenty for the named files and one for the rest: 1 + 20 + 1 = 22.
  ASSERT_EQ(named.size(), 22);
  EXPECT_EQ(named[0], QString::fromUtf8("2 file(s) loaded \u00B7 300 failed"));
  EXPECT_EQ(named[1], QStringLiteral("File 1 (remit-1.pdf): unsupported file extension."));
  EXPECT_EQ(named[20], QStringLiteral("File 20 (remit-20.pdf): unsupported file extension."));
  EXPECT_EQ(named[21], QString::fromUtf8("\u2026 and 280 more"));
  QAccessibleInterface* line = QAccessible::queryAccessibleInterface(status());
  ASSERT_NE(line, nullptr);
  // The label shows the cut text, but assistive technology must get the whole message, both as the
  // name and through the text interface.
  EXPECT_EQ(line->text(QAccessible::Name), whole);
  EXPECT_EQ(line->text(QAccessible::Description), status()->toolTip());
  ASSERT_NE(line->textInterface(), nullptr);
  EXPECT_EQ(line->textInterface()->text(0, line->textInterface()->characterCount()), whole);

  // "Show failures…" beside it lists every one.
  QPushButton* showFailures = child<QPushButton>(*window_, "failuresButton");
  ASSERT_TRUE(showFailures->isVisible());
  QTest::mouseClick(showFailures, Qt::LeftButton);
  auto* list = window_->findChild<FailuresWindow*>(QStringLiteral("failuresWindow"));
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->isVisible());
  // Unlike the status and its tooltip, the list has no limit of twenty.
  EXPECT_EQ(child<QTableView>(*list, "failuresTable")->model()->rowCount(), 300);

  // Narrower, it is cut again to three lines.
  window_->resize(window_->minimumSizeHint());
  QCoreApplication::processEvents();
  EXPECT_LE(status()->height(), 3 * lineSpacing + 2);
  EXPECT_TRUE(status()->text().endsWith(ellipsis));

  // A short status is shown whole, its tooltip the same text; the list follows.
  load({file(QStringLiteral("third.835"), fixture::firstFile())});
  // Two files were loaded before and this is the third. A load without failures also clears the
  // earlier ones, so the button goes and the open list empties.
  EXPECT_EQ(status()->text(), QStringLiteral("3 file(s) loaded"));
  EXPECT_EQ(status()->toolTip(), QStringLiteral("3 file(s) loaded"));
  EXPECT_EQ(line->text(QAccessible::Name), QStringLiteral("3 file(s) loaded"));
  EXPECT_FALSE(showFailures->isVisible());
  EXPECT_EQ(child<QTableView>(*list, "failuresTable")->model()->rowCount(), 0);
}

TEST_F(StatusLine, TheListOfFailuresIsSelectableAndCopiesAsTabSeparatedText) {
  const QString folder = QDir(dir_.path()).canonicalPath();
  // Each file fails for a different reason except good.835: a.835 is never written, notes.pdf has
  // the wrong extension and empty.txt holds no segments. The first column is the place in the
  // import, successes counted, so the rows read 1, 3 and 4.
  load({QDir(folder).filePath(QStringLiteral("a.835")), file(QStringLiteral("good.835"), fixture::firstFile()),
        file(QStringLiteral("notes.pdf"), "no"), file(QStringLiteral("empty.txt"), "no segments here")});
  window_->showFailures();
  auto* list = window_->findChild<FailuresWindow*>(QStringLiteral("failuresWindow"));
  ASSERT_NE(list, nullptr);
  QTableView* rows = child<QTableView>(*list, "failuresTable");
  EXPECT_EQ(fixture::dumpRows(*rows->model()),
            QStringList({QStringLiteral("1 | a.835 | %1 | the file could not be read.").arg(folder),
                         QStringLiteral("3 | notes.pdf | %1 | unsupported file extension.").arg(folder),
                         QStringLiteral("4 | empty.txt | %1 | No complete X12 835 transaction was found.")
                             .arg(folder)}));
  for (int column = 0; column < 4; ++column) {
    EXPECT_FALSE(rows->model()->headerData(column, Qt::Horizontal).toString().isEmpty()) << column;
  }

  // Ctrl+C copies the selected rows, in list order, a tab between fields.
  rows->selectionModel()->select(rows->model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // Selected after the third row, yet expected first in the copied text: the order of selection
  // must not matter. The unselected second row must be missing.
  rows->selectionModel()->select(rows->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // The copy keys need the focus in the table, and activation can take a while, hence the wait
  // before they are sent.
  list->activateWindow();
  rows->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([rows] { return rows->hasFocus(); }));
  QTest::keySequence(rows, QKeySequence::Copy);
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            QStringLiteral("1\ta.835\t%1\tthe file could not be read.\n"
                           "4\tempty.txt\t%1\tNo complete X12 835 transaction was found.")
                .arg(folder));

  // "Copy All" copies every row.
  QTest::mouseClick(child<QPushButton>(*list, "copyAllButton"), Qt::LeftButton);
  // Three failures give exactly three parts; a line break after the last row would add an empty
  // fourth.
  EXPECT_EQ(QGuiApplication::clipboard()->text().split(u'\n').size(), 3);
  EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QStringLiteral("3\tnotes.pdf\t")));
}

TEST(FailuresText, KeepsEachFailureToOneLineOfFourFields) {
  // The name holds a tab and the message a line break. Left as they are, they would make a fifth
  // field and a second line when pasted, so each becomes a space. The path is split into name and
  // folder.
  const std::vector<FileFailure> failures{{2, "/in/odd\tname.835", "Segment 4: Bad\nvalue."}};
  EXPECT_EQ(failuresText(failures), QStringLiteral("2\todd name.835\t/in\tSegment 4: Bad value."));
  EXPECT_EQ(failuresText({}), QString());
}

using Focus = fixture::WindowTest;

TEST_F(Focus, StartsInTheClaimsOnceThereAreRowsWithAFrameOnTheCurrentRow) {
  show();
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  // Being active is not enough: with no rows yet, the table must not hold the keys.
  EXPECT_FALSE(table()->hasFocus());
  loadBothFiles();
  // Selected before the focus is waited for, so the table must take the keys on row 1 and not fall
  // back to the first row.
  workbench_.setSelected(1);
  ASSERT_TRUE(QTest::qWaitFor([this] { return table()->hasFocus(); }));
  EXPECT_EQ(table()->currentIndex().row(), 1);

  // The frame is there with the keys, and gone without them.
  const QImage focused = table()->viewport()->grab().toImage();
  // Only the focus moves between the two grabs; the selection and the size stay, so a difference
  // in pixels comes from the focus.
  details()->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([this] { return details()->hasFocus(); }));
  const QImage elsewhere = table()->viewport()->grab().toImage();
  // The frame runs along the whole row, over its cells' borders: the top
  // edge differs in the middle of the table; the other rows do not.
  const QRect row = table()->visualRect(table()->model()->index(1, 0));
  EXPECT_NE(focused.pixel(focused.width() / 2, row.top()), elsewhere.pixel(elsewhere.width() / 2, row.top()));
  // Compares a strip one row high below the current row, leaving out two pixel rows next to it.
  // With a row from 30 to 53, the strip starts at 56.
  EXPECT_EQ(focused.copy(0, row.bottom() + 3, focused.width(), row.height()),
            elsewhere.copy(0, row.bottom() + 3, elsewhere.width(), row.height()))
      << "only the current row changes";
}

}  // namespace
