// The status line keeps to three lines however many files failed, and says
// in full, with each failed file's name, what it cut; the keys start in the
// claims table, whose current row shows a focus frame.

#include <QAccessible>
#include <QFontMetrics>
#include <QImage>

#include "tests/views/WindowFixture.h"

namespace {

using fixture::child;

const QString ellipsis = QStringLiteral("\u2026");

TEST(ElidedToLines, CutsAfterTheLastLineThatFits) {
  const QFont font;
  const QFontMetrics metrics(font);
  const int width = metrics.horizontalAdvance(QStringLiteral("File 10: unsupported file extension.")) + 2;
  QString many;
  for (int n = 1; n <= 40; ++n) many += QStringLiteral("File %1: unsupported file extension. ").arg(n);
  many.chop(1);
  auto lineCount = [&](const QString& text) {
    return metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, text).height() / metrics.lineSpacing();
  };

  EXPECT_EQ(elidedToLines(QStringLiteral("1 file(s) loaded"), font, width, 3), QStringLiteral("1 file(s) loaded"));
  EXPECT_EQ(elidedToLines(many, font, 0, 3), many) << "no width yet: nothing to cut to";
  const QString three = elidedToLines(many, font, width, 3);
  EXPECT_TRUE(three.endsWith(ellipsis)) << three.toStdString();
  EXPECT_TRUE(many.startsWith(three.left(three.size() - 1)));
  EXPECT_EQ(lineCount(three), 3);
  EXPECT_TRUE(three.startsWith(QStringLiteral("File 1: unsupported file extension. File 2: ")));
  const QString one = elidedToLines(many, font, width, 1);
  EXPECT_EQ(lineCount(one), 1);
  EXPECT_TRUE(one.endsWith(ellipsis));
}

class StatusLine : public fixture::WindowTest {
protected:
  /// Imports `count` files that all fail, named remit-1.pdf and so on.
  void importFailing(int count) {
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
  const int tableAlone = table()->height();

  importFailing(30);
  QCoreApplication::processEvents();
  const int tableWithThirty = table()->height();
  importFailing(300);
  QCoreApplication::processEvents();
  EXPECT_EQ(table()->height(), tableWithThirty);
  EXPECT_GT(table()->height(), tableAlone - 3 * lineSpacing - 2);
  EXPECT_LE(status()->height(), 3 * lineSpacing + 2);

  // The line ends with "…"; the whole text is in the tooltip, by name, and
  // read in full by assistive technology.
  const QString whole = QString::fromStdString(workbench_.status());
  ASSERT_TRUE(whole.startsWith(QStringLiteral("File 1: unsupported file extension. File 2: ")));
  ASSERT_TRUE(whole.endsWith(QStringLiteral("File 300: unsupported file extension.")));
  EXPECT_TRUE(status()->text().endsWith(ellipsis));
  EXPECT_TRUE(whole.startsWith(status()->text().chopped(1)));
  const QStringList named = status()->toolTip().split(u'\n');
  ASSERT_EQ(named.size(), 300);
  EXPECT_EQ(named.front(), QStringLiteral("File 1 (remit-1.pdf): unsupported file extension."));
  EXPECT_EQ(named.back(), QStringLiteral("File 300 (remit-300.pdf): unsupported file extension."));
  QAccessibleInterface* line = QAccessible::queryAccessibleInterface(status());
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text(QAccessible::Name), whole);
  EXPECT_EQ(line->text(QAccessible::Description), status()->toolTip());
  ASSERT_NE(line->textInterface(), nullptr);
  EXPECT_EQ(line->textInterface()->text(0, line->textInterface()->characterCount()), whole);

  // Narrower, it is cut again to three lines.
  window_->resize(window_->minimumSizeHint());
  QCoreApplication::processEvents();
  EXPECT_LE(status()->height(), 3 * lineSpacing + 2);
  EXPECT_TRUE(status()->text().endsWith(ellipsis));

  // A short status is shown whole, its tooltip the same text.
  load({file(QStringLiteral("third.835"), fixture::firstFile())});
  EXPECT_EQ(status()->text(), QStringLiteral("3 file(s) loaded"));
  EXPECT_EQ(status()->toolTip(), QStringLiteral("3 file(s) loaded"));
  EXPECT_EQ(line->text(QAccessible::Name), QStringLiteral("3 file(s) loaded"));
}

using Focus = fixture::WindowTest;

TEST_F(Focus, StartsInTheClaimsOnceThereAreRowsWithAFrameOnTheCurrentRow) {
  show();
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  EXPECT_FALSE(table()->hasFocus());
  loadBothFiles();
  workbench_.setSelected(1);
  ASSERT_TRUE(QTest::qWaitFor([this] { return table()->hasFocus(); }));
  EXPECT_EQ(table()->currentIndex().row(), 1);

  // The frame is there with the keys, and gone without them.
  const QImage focused = table()->viewport()->grab().toImage();
  details()->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([this] { return details()->hasFocus(); }));
  const QImage elsewhere = table()->viewport()->grab().toImage();
  // The frame runs along the whole row, over its cells' borders: the top
  // edge differs in the middle of the table; the other rows do not.
  const QRect row = table()->visualRect(table()->model()->index(1, 0));
  EXPECT_NE(focused.pixel(focused.width() / 2, row.top()), elsewhere.pixel(elsewhere.width() / 2, row.top()));
  EXPECT_EQ(focused.copy(0, row.bottom() + 3, focused.width(), row.height()),
            elsewhere.copy(0, row.bottom() + 3, elsewhere.width(), row.height()))
      << "only the current row changes";
}

}  // namespace
