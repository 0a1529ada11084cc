// The window as a whole: its items per condition, the availability of its
// controls, file intake through the chooser, the shortcut and drops, and
// the details column.

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QSplitter>
#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>

#include "tests/views/WindowFixture.h"

namespace {

using fixture::child;
using fixture::dumpDetails;
using fixture::lines;

// Drives the whole window from outside, through clicks, keys and drop events, and reads back what
// it shows and enables. An intake begun by a button, a drop or `importFiles` stays pending until
// `finishIntake`, so the tests can look at the window in between without a race. The chooser is
// replaced by an answer set beforehand in `chooserAnswer_`, and its openings are counted in
// `chooserCalls_`. The helpers here add what the base fixture's tests need for drag and drop and
// for the open shortcut.
class Window : public fixture::WindowTest {
protected:
  /// Sends a drop of `mime` to the window and tells whether it was taken.
  bool drop(const QMimeData& mime) {
    // The event keeps a plain pointer to `mime`, which the caller owns. That works because
    // `sendEvent` handles the event before it returns, so both can live on the stack.
    QDropEvent event(QPointF(40, 40), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window_.get(), &event);
    return event.isAccepted();
  }

  // Sent on its own, without a drop after it, as `drop` is sent without an enter before it. The
  // two handlers are thus checked apart: a drop must be refused by itself, not because the enter
  // was refused earlier.
  bool dragEnter(const QMimeData& mime) {
    QDragEnterEvent event(QPoint(40, 40), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window_.get(), &event);
    return event.isAccepted();
  }

  static void setFiles(QMimeData& mime, const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    mime.setUrls(urls);
  }

  void pressOpenShortcut() {
    show();
    window_->activateWindow();
    // Shortcuts reach the active window alone, so the key must wait for the activation. A failed
    // assertion returns from this helper and not from the test, which is also why the helper has
    // to return void.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    QTest::keySequence(window_.get(), QKeySequence::Open);
  }
};

TEST_F(Window, TitleSizesAndIdentity) {
  EXPECT_EQ(window_->objectName(), QStringLiteral("workbench"));
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("Quillfen"));
  EXPECT_EQ(window_->size(), QSize(1000, 700));
  show();
  // Smaller than the minimum in both directions, so the size has to be held at 760 by 540 or
  // above.
  window_->resize(300, 200);
  EXPECT_GE(window_->width(), 760);
  EXPECT_GE(window_->height(), 540);
}

TEST_F(Window, FixedTexts) {
  const auto text = [this](const char* name) { return child<QLabel>(*window_, name)->text(); };
  EXPECT_EQ(text("title"), QStringLiteral("Quillfen"));
  EXPECT_EQ(text("subtitle"), QString::fromUtf8("Remittance workbench \u00B7 Tarrow edition"));
  EXPECT_EQ(text("hint"), QStringLiteral("Try a synthetic payment with four claims, then compare the cash payment and "
                                         "provider adjustments."));
  EXPECT_EQ(text("placeholderTitle"), QStringLiteral("Drop X12 835 files here"));
#ifdef Q_OS_MACOS
  EXPECT_EQ(text("placeholderDescription"), QStringLiteral("Open an .835, .edi or .txt file. Files stay on this Mac."));
#else
  EXPECT_EQ(text("placeholderDescription"),
            QStringLiteral("Open an .835, .edi or .txt file. Files stay on this computer."));
#endif
  QStringList labels;
  for (const char* name : {"importButton", "sampleButton", "clearButton", "maskSwitch", "exportButton",
                           "exportRedactedButton"}) {
    // The labels are gathered in the order of the names, so the expected list below has to keep
    // that order.
    labels << child<QAbstractButton>(*window_, name)->text();
  }
  EXPECT_EQ(labels, lines({"Import 835 Files\u2026", "Load Sample 835", "Clear", "Hide identifiers",
                           "Export CSV\u2026", "Export Redacted CSV\u2026"}));
}

TEST_F(Window, ItemsAndControlsAtStartWhileReadingAndWhenLoaded) {
  EXPECT_EQ(shownItems(), lines({"header", "commands", "hint", "placeholder"}));
  // With nothing loaded there is nothing to clear or export, so those three controls are off.
  EXPECT_EQ(enabledControls(), lines({"importButton", "sampleButton", "maskSwitch"}));

  workbench_.importFiles({file(QStringLiteral("first.835"), fixture::firstFile()).toStdString()});
  EXPECT_EQ(shownItems(), lines({"header", "commands", "spinner", "placeholder"}));
  // Reading turns off what would start another intake. The switch stays on, since it changes how
  // things are shown and not what is loaded.
  EXPECT_EQ(enabledControls(), lines({"maskSwitch"}));
  click("maskSwitch");  // still works while reading
  EXPECT_TRUE(workbench_.masked());
  // The second click puts the identifiers back, so the rest of the test runs in the state it
  // started with.
  click("maskSwitch");

  finishIntake();
  EXPECT_EQ(shownItems(), lines({"header", "commands", "splitView", "status"}));
  EXPECT_EQ(child<QLabel>(*window_, "status")->text(), QStringLiteral("1 file(s) loaded"));
  EXPECT_EQ(enabledControls(), lines({"importButton", "sampleButton", "clearButton", "maskSwitch", "exportButton",
                                      "exportRedactedButton"}));

  // Reading with remittances loaded keeps the split view and the old status.
  workbench_.importFiles({file(QStringLiteral("second.835"), fixture::secondFile()).toStdString()});
  EXPECT_EQ(shownItems(), lines({"header", "commands", "spinner", "splitView", "status"}));
  EXPECT_EQ(child<QLabel>(*window_, "status")->text(), QStringLiteral("1 file(s) loaded"));
  // The exports stay available here, unlike in the first intake, because the first file's
  // remittances are still loaded. Clear is off until the reading ends.
  EXPECT_EQ(enabledControls(), lines({"maskSwitch", "exportButton", "exportRedactedButton"}));
  finishIntake();
  // An import adds to what is loaded, so the count covers both intakes: 1 + 1 = 2.
  EXPECT_EQ(child<QLabel>(*window_, "status")->text(), QStringLiteral("2 file(s) loaded"));

  click("clearButton");
  // Clearing also takes the status line away and brings the hint back, which gives exactly the
  // items of a fresh window.
  EXPECT_EQ(shownItems(), lines({"header", "commands", "hint", "placeholder"}));
  EXPECT_EQ(enabledControls(), lines({"importButton", "sampleButton", "maskSwitch"}));
}

TEST_F(Window, FailedFilesKeepThePlaceholderAndShowTheirMessages) {
  show();
  load({file(QStringLiteral("notes.pdf"), "not an 835")});
  EXPECT_EQ(shownItems(), lines({"header", "commands", "hint", "placeholder", "status"}));
  // The message numbers the file by its place in the intake and names it. The extension decides
  // here, not the contents.
  const QString failed = QStringLiteral("1 file(s) failed. File 1 (notes.pdf): unsupported file extension.");
  EXPECT_EQ(child<QLabel>(*window_, "status")->text(), failed);

  // The old status stays while the next intake runs.
  workbench_.importFiles({file(QStringLiteral("first.835"), fixture::firstFile()).toStdString()});
  // The spinner takes the hint's place, while the placeholder stays because nothing has been
  // loaded yet.
  EXPECT_EQ(shownItems(), lines({"header", "commands", "spinner", "placeholder", "status"}));
  EXPECT_EQ(child<QLabel>(*window_, "status")->text(), failed);
  finishIntake();
}

TEST_F(Window, ImportButtonOpensTheChooserAndReadsItsFiles) {
  // The answer must be set before the click, as the chooser is asked during it.
  chooserAnswer_ = QList<QUrl>{QUrl::fromLocalFile(file(QStringLiteral("first.835"), fixture::firstFile())),
                               QUrl::fromLocalFile(file(QStringLiteral("second.835"), fixture::secondFile()))};
  click("importButton");
  EXPECT_EQ(chooserCalls_, 1);
  // The two flags tell two stages apart. Once the chooser has answered, `importing()` is false
  // again, while `reading()` holds for the files still pending.
  EXPECT_FALSE(workbench_.importing());
  ASSERT_TRUE(workbench_.reading());
  finishIntake();
  EXPECT_EQ(workbench_.transactions().size(), 2u);
  EXPECT_EQ(workbench_.status(), "2 file(s) loaded");
}

TEST_F(Window, CancelledOrFailedChooserReadsNothing) {
  // No value stands for a cancelled chooser. That is no error, so no status appears and the window
  // keeps its starting items.
  chooserAnswer_ = std::nullopt;
  click("importButton");
  EXPECT_EQ(chooserCalls_, 1);
  EXPECT_FALSE(workbench_.importing());
  EXPECT_FALSE(workbench_.reading());
  EXPECT_EQ(shownItems(), lines({"header", "commands", "hint", "placeholder"}));

  // An answer that is not a local file counts as a failure, not as a cancellation: again nothing
  // is read, but this time the status says so.
  chooserAnswer_ = QList<QUrl>{QUrl(QStringLiteral("https://example.invalid/remit.835"))};
  click("importButton");
  EXPECT_FALSE(workbench_.reading());
  EXPECT_EQ(workbench_.status(), "The files could not be opened.");
}

TEST_F(Window, OpenShortcutImportsOnlyWhileAvailable) {
  pressOpenShortcut();
  EXPECT_EQ(chooserCalls_, 1);

  workbench_.importFiles({file(QStringLiteral("first.835"), fixture::firstFile()).toStdString()});
  // Without a reading in progress, the unchanged chooser count below would prove nothing about the
  // shortcut being held back.
  ASSERT_TRUE(workbench_.reading());
  QTest::keySequence(window_.get(), QKeySequence::Open);
  EXPECT_EQ(chooserCalls_, 1);
  finishIntake();

  // The shortcut comes back with the end of the reading, without the window being activated again.
  QTest::keySequence(window_.get(), QKeySequence::Open);
  EXPECT_EQ(chooserCalls_, 2);
}

TEST_F(Window, DropsTakeLocalFilesOnly) {
  QMimeData text;
  text.setText(QStringLiteral("ISA*00*"));
  EXPECT_FALSE(dragEnter(text));
  EXPECT_FALSE(drop(text));

  QMimeData mixed;
  // One URL that is not a local file refuses the whole drop; the local file beside it is not read
  // on its own.
  mixed.setUrls({QUrl::fromLocalFile(file(QStringLiteral("first.835"), fixture::firstFile())),
                 QUrl(QStringLiteral("https://example.invalid/second.835"))});
  EXPECT_FALSE(dragEnter(mixed));
  EXPECT_FALSE(drop(mixed));

  QMimeData empty;
  // A list of URLs without an entry leaves nothing to read, so it is refused like plain text.
  empty.setUrls({});
  EXPECT_FALSE(drop(empty));
  EXPECT_FALSE(workbench_.reading());
  EXPECT_TRUE(held_.empty());

  QMimeData files;
  setFiles(files, {file(QStringLiteral("first.835"), fixture::firstFile()),
                   file(QStringLiteral("second.835"), fixture::secondFile())});
  EXPECT_TRUE(dragEnter(files));
  EXPECT_FALSE(workbench_.reading());  // hovering changes nothing
  EXPECT_EQ(shownItems(), lines({"header", "commands", "hint", "placeholder"}));
  EXPECT_TRUE(drop(files));
  EXPECT_TRUE(workbench_.reading());

  // Refused while reading; the running intake goes on.
  EXPECT_FALSE(dragEnter(files));
  EXPECT_FALSE(drop(files));
  // Both files of the accepted drop form one intake, so one entry is held. The refused drop has
  // added no second one.
  EXPECT_EQ(held_.size(), 1u);
  finishIntake();
  EXPECT_EQ(workbench_.transactions().size(), 2u);
}

/// The column's first lines with both fixture files loaded: the summary and
/// the adjustments by reason.
QStringList columnHead() {
  // Seven lines, which the indexes in the tests below count on. The sums by reason take in
  // adjustments of claims and of services alike: CO 45 comes from the first claim's own lines, PR
  // 1 from one of its services, and WO from the second payment. That payment is the one with a
  // variance: 60.00 - (70.00 - 5.00) = -5.00.
  return lines({"Payment reconciliation",
                "2 payment(s) \u00B7 1 with a variance \u00B7 2 claim(s) do not balance"
                " \u00B7 1 claim(s) denied \u00B7 1 reversal(s)",
                "Adjustments by reason", "CO 45 \u00B7 $75.00 \u00B7 1 claim(s)",
                "PR 1 \u00B7 $-5.00 \u00B7 1 claim(s)", "Provider WO \u00B7 $5.00 \u00B7 1 payment(s)",
                "Show all\u2026"});
}

TEST_F(Window, ReconciliationWithAndWithoutIdentifiers) {
  loadBothFiles();
  // The first claims select the first of them; without a claim only the panel is left.
  EXPECT_EQ(workbench_.selected(), std::optional<std::int64_t>(0));
  // Clearing the selection drops the claim's section, so the lines compared are the reconciliation
  // alone.
  workbench_.setSelected(std::nullopt);
  const QStringList shown = dumpDetails(*details());
  EXPECT_EQ(shown,
            columnHead() + lines({"Payment 1 \u00B7 TRC100", "BPR $100.00 \u00B7 Claim payments $100.00",
                   "Provider adjustments $0.00", "[checkmark.circle] Balanced",
                   "2 claim(s) in this payment do not balance", "1 claim(s) denied", "Payment 2",
                   "BPR $60.00 \u00B7 Claim payments $70.00", "Provider adjustments $5.00",
                   "[exclamationmark.circle] Variance $-5.00"}));
  click("maskSwitch");
  const QStringList masked = dumpDetails(*details());
  // Codes and amounts are no identifiers: the adjustments stay.
  ASSERT_EQ(masked.size(), 17);
  EXPECT_EQ(masked.mid(2, 5), shown.mid(2, 5));
  EXPECT_EQ(masked[7], QStringLiteral("Payment 1"));
  EXPECT_EQ(masked[13], QStringLiteral("Payment 2"));
}

TEST_F(Window, ClaimDetailsFollowTheSelectionAndTheSwitch) {
  loadBothFiles();
  workbench_.setSelected(std::nullopt);
  // The claim's section is appended after these lines, so their count is where the section starts.
  const QStringList reconciliation = dumpDetails(*details());
  workbench_.setSelected(0);
  // The claim leaves 200.00 - 100.00 - 75.00 - (-5.00) = 30.00 unexplained, counting its service's
  // adjustment with its own. The first service by itself leaves 200.00 - 100.00 - (-5.00) =
  // 105.00. The second comes to zero and gets no such line.
  EXPECT_EQ(dumpDetails(*details()).mid(reconciliation.size()),
            lines({"---", "Claim details", "Payment 1 \u00B7 TRC100 \u00B7 Balanced", "JANE DOE \u00B7 M1 \u00B7 P9",
                   "Billed $200.00", "[exclamationmark.circle] Not explained by adjustments $30.00",
                   "CO 45 \u00B7 $75.00", "M15", "---", "99213 \u00B7 25 \u00B7 59",
                   "Billed $200.00 \u00B7 Paid $100.00",
                   "[exclamationmark.circle] Not explained by adjustments $105.00", "2024-01-05",
                   "PR 1 \u00B7 $-5.00", "N130", "---", "80053", "Billed $0.00 \u00B7 Paid $0.00"}));

  click("maskSwitch");
  const QStringList masked = dumpDetails(*details());
  // Three things go: the trace number in the payment line, the whole identity line and the service
  // date. The same offset still fits because the masked reconciliation has as many lines as the
  // shown one.
  EXPECT_EQ(masked.mid(reconciliation.size()),
            lines({"---", "Claim details", "Payment 1 \u00B7 Balanced", "Billed $200.00",
                   "[exclamationmark.circle] Not explained by adjustments $30.00", "CO 45 \u00B7 $75.00", "M15",
                   "---", "99213 \u00B7 25 \u00B7 59", "Billed $200.00 \u00B7 Paid $100.00",
                   "[exclamationmark.circle] Not explained by adjustments $105.00", "PR 1 \u00B7 $-5.00", "N130",
                   "---", "80053", "Billed $0.00 \u00B7 Paid $0.00"}));
  click("maskSwitch");

  // Another row replaces the section; the reconciliation part stays as it was.
  workbench_.setSelected(1);
  EXPECT_EQ(dumpDetails(*details()),
            reconciliation + lines({"---", "Claim details", "Payment 1 \u00B7 TRC100 \u00B7 Balanced", "RICHARD ROE",
                                    "Billed $50.00", "[exclamationmark.circle] Not explained by adjustments $50.00"}));
  workbench_.setSelected(std::nullopt);
  EXPECT_EQ(dumpDetails(*details()), reconciliation);
  // A row past the last claim is treated as no selection: no section, and no failure.
  workbench_.setSelected(42);
  EXPECT_EQ(dumpDetails(*details()), reconciliation);
}

TEST_F(Window, MarkupFromAFileIsShownAsText) {
  loadBothFiles();
  workbench_.setSelected(2);
  EXPECT_TRUE(dumpDetails(*details()).contains(QStringLiteral("<b>Ann</b> \u00B7 <i>M2</i>")));
  // The column draws plain text only, so the tags are what it holds and copies.
  EXPECT_TRUE(details()->toPlainText().contains(QStringLiteral("\n<b>Ann</b> \u00B7 <i>M2</i>\n")));
  // The table's model holds the same unaltered text, tags included.
  EXPECT_EQ(table()->model()->index(2, 1).data().toString(), QStringLiteral("<b>Ann</b>"));
}

TEST_F(Window, LoadSampleReplacesWhatWasLoadedAndSelectsTheFirstClaim) {
  ASSERT_TRUE(std::filesystem::exists(fixture::samplePath())) << "the sample resource is missing";
  loadBothFiles();
  workbench_.setSelected(3);
  click("sampleButton");
  // The loaded claims are gone as soon as the sample starts to be read, so the placeholder is back
  // at once. An ordinary import keeps the split view at this point.
  EXPECT_EQ(shownItems(), lines({"header", "commands", "spinner", "placeholder", "status"}));
  finishIntake();
  EXPECT_EQ(shownItems(), lines({"header", "commands", "splitView", "status"}));
  EXPECT_EQ(workbench_.status(), "1 file(s) loaded");
  EXPECT_EQ(table()->model()->rowCount(), 4);
  const QModelIndexList selected = table()->selectionModel()->selectedRows();
  ASSERT_EQ(selected.size(), 1);
  // The selection made earlier on row 3 must not carry over to the new claims.
  EXPECT_EQ(selected[0].row(), 0);
  const QStringList shown = dumpDetails(*details());
  // `count` compares whole lines, so the claim's payment line, which merely ends in "Balanced", is
  // not counted with the block's own.
  EXPECT_EQ(shown.count(QStringLiteral("[checkmark.circle] Balanced")), 1);
  EXPECT_TRUE(shown.contains(QStringLiteral("Claim details")));
}

TEST_F(Window, SplitViewPanesKeepTheirMinimumWidths) {
  loadBothFiles();
  show();
  auto* split = child<QSplitter>(*window_, "splitView");
  EXPECT_GE(details()->width(), 245);
  EXPECT_LE(details()->width(), 330);  // near its preferred 295
  window_->resize(window_->minimumSize());
  // The resize has to reach the layout before the widths are read.
  QCoreApplication::processEvents();
  // At the smallest window both minimums must hold together: 470 + 245 = 715, which fits in a
  // width of 760 and leaves 45 for the handle and the margins.
  EXPECT_GE(table()->width(), 470);
  EXPECT_GE(details()->width(), 245);
  EXPECT_LE(split->x() + split->width(), window_->width());
}

TEST_F(Window, EveryControlIsReachableWithTabAndNamed) {
  loadBothFiles();
  std::vector<QWidget*> expected;
  for (const char* name : {"importButton", "sampleButton", "clearButton", "maskSwitch", "exportButton",
                           "exportRedactedButton", "claimsTable", "details"}) {
    QWidget* widget = child<QWidget>(*window_, name);
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->focusPolicy() & Qt::TabFocus) << name;
    EXPECT_FALSE(widget->accessibleName().isEmpty()) << name;
    expected.push_back(widget);
  }
  // The focus chain visits them in row order, table and details last.
  std::vector<QWidget*> visited;
  QWidget* widget = expected.front();
  // The focus chain is a ring, so the walk ends when it is back at the first button. Widgets that
  // are not expected are passed over, and the body has to run once before the test because the
  // start is also the end.
  do {
    if (std::find(expected.begin(), expected.end(), widget) != expected.end()) visited.push_back(widget);
    widget = widget->nextInFocusChain();
  } while (widget != expected.front());
  EXPECT_EQ(visited, expected);
  // Tab leaves the table instead of walking its cells.
  EXPECT_FALSE(table()->tabKeyNavigation());
}

TEST_F(Window, DetailsTextIsSelectableAndCopiable) {
  loadBothFiles();
  workbench_.setSelected(1);
  show();
  DetailsView* view = details();
  QWidget* viewport = view->viewport();

  // Every line once, in column order; separators and icons add nothing.
  view->setFocus();
  QTest::keySequence(view, QKeySequence::SelectAll);
  QTest::keySequence(view, QKeySequence::Copy);
  // The icon names in brackets belong to the dump and not to the text, so "Balanced" and
  // "Variance" stand bare here.
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            (columnHead() + lines({"Payment 1 \u00B7 TRC100", "BPR $100.00 \u00B7 Claim payments $100.00",
                                   "Provider adjustments $0.00", "Balanced",
                                   "2 claim(s) in this payment do not balance", "1 claim(s) denied", "Payment 2",
                                   "BPR $60.00 \u00B7 Claim payments $70.00", "Provider adjustments $5.00",
                                   "Variance $-5.00", "Claim details", "Payment 1 \u00B7 TRC100 \u00B7 Balanced",
                                   "RICHARD ROE", "Billed $50.00", "Not explained by adjustments $50.00"}))
                .join(QLatin1Char('\n')));

  // A drag along the first line selects it, from the column's 10-point padding on.
  const int firstLine = 10 + QFontMetrics(view->font()).height() / 2;
  QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(10, firstLine));
  // The drag ends two pixels inside the right edge, well past the text, and the selection must
  // stop at the end of the line.
  QTest::mouseMove(viewport, QPoint(viewport->width() - 2, firstLine));
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(viewport->width() - 2, firstLine));
  EXPECT_EQ(view->selectedText(), QStringLiteral("Payment reconciliation"));

  // A double click takes one word; Shift+End then runs to the end of its line.
  QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(14, firstLine));
  EXPECT_EQ(view->selectedText(), QStringLiteral("Payment"));
  QTest::keySequence(view, QKeySequence::SelectEndOfLine);
  EXPECT_EQ(view->selectedText(), QStringLiteral("Payment reconciliation"));

  // Typing changes nothing: the column is read-only.
  QTest::keyClicks(view, QStringLiteral("x"));
  QTest::keyClick(view, Qt::Key_Backspace);
  // The 7 lines of the head and the 15 after it make 22 lines, joined by 21 line breaks.
  EXPECT_EQ(view->toPlainText().count(QLatin1Char('\n')), 21);
}

TEST_F(Window, ClaimWithThousandsOfAdjustmentsScrollsToItsLastLine) {
  // One CAS segment of 5,000 triples, amounts 0.01 to 50.00.
  std::string cas = "CAS*CO";
  for (int cents = 1; cents <= 5000; ++cents) {
    // Each triple is a reason, an amount and an empty quantity, whose place the last star keeps.
    // The remainder is padded to two digits: 205 gives "*45*2.05*".
    cas += "*45*" + std::to_string(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") + std::to_string(cents % 100) + "*";
  }
  // Drops the star after the last triple, which nothing follows.
  cas.pop_back();
  load({file(QStringLiteral("many.835"),
             x12::interchange(x12::transaction("0001", {"BPR*I*0*C*ACH*CCP", "CLP*PCN-1*1*50*0**12", cas})))});
  ASSERT_EQ(workbench_.status(), "1 file(s) loaded");
  show();
  workbench_.setSelected(0);
  // Entries are not lines: the head and the payment's block count as one each, while the claim's
  // lines count singly. The adjustments add up to 125,025.00 against 50.00 billed, so the line for
  // the unexplained amount is among the six.
  DetailsView* view = details();
  // The head, one payment, then separator, heading, payment, identity,
  // billed, what the adjustments leave unexplained and the lines.
  ASSERT_EQ(view->entryCount(), 2u + 6u + 5000u);

  // The range covers every line once the lines in view are laid out.
  for (int settle = 0; settle < 3; ++settle) {
    // Entries not yet laid out have estimated heights, so the end of the range can move once the
    // lines there are painted. Jumping and painting a few times lets it settle; `repaint` paints
    // at once, where `update` would wait for the event loop.
    view->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    view->viewport()->repaint();
  }
  QWidget* viewport = view->viewport();
  // The middle of the last line, measured up from the bottom over the 10-point padding. This holds
  // only when the view is scrolled fully down.
  const int lastLine = viewport->height() - 10 - QFontMetrics(view->font()).height() / 2;
  QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(10, lastLine));
  QTest::mouseMove(viewport, QPoint(viewport->width() - 2, lastLine));
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(viewport->width() - 2, lastLine));
  // The last triple carries 5,000 cents, so reaching it shows that no line was cut off.
  EXPECT_EQ(view->selectedText(), QString::fromUtf8("CO 45 \u00B7 $50.00"));
}

}  // namespace

namespace {

TEST_F(Window, F8StepsThroughTheFindingsAndWrapsAround) {
  // Payment T1: its second claim bills 10.00 and is paid nothing; T1 again
  // (received twice, so each of its claims is a finding); a balanced one.
  const std::string first = x12::transaction(
      "0001", {"BPR*I*30*C*ACH*CCP", "TRN*1*T1*1512345678", "CLP*A*1*10*10", "CLP*B*1*10*0", "CLP*C*1*20*20"});
  const std::string balanced = x12::transaction("0002", {"BPR*I*5*C*ACH*CCP", "TRN*1*T2*1512345678", "CLP*D*1*5*5"});
  const std::string again = x12::transaction(
      "0003", {"BPR*I*30*C*ACH*CCP", "TRN*1*T1*1512345678", "CLP*E*1*10*10", "CLP*F*1*20*20"});
  // The claims become rows in the order of the file: A, B and C are 0 to 2, D is 3, E and F are 4
  // and 5. The findings are therefore 1, 4 and 5; A and C are none, since the later copy is what
  // counts as received twice.
  load({file(QStringLiteral("day.835"), x12::interchange(first + balanced + again))});
  ASSERT_EQ(workbench_.status(), "1 file(s) loaded");
  show();
  window_->activateWindow();

  const auto press = [this](Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(window_.get(), Qt::Key_F8, modifiers);
    return workbench_.selected();
  };
  using Row = std::optional<std::int64_t>;
  // Loading has selected row 0, and the search starts after it.
  EXPECT_EQ(press(Qt::NoModifier), Row(1));
  EXPECT_EQ(press(Qt::NoModifier), Row(4));
  EXPECT_EQ(press(Qt::NoModifier), Row(5));
  EXPECT_EQ(press(Qt::NoModifier), Row(1));  // round to the start
  EXPECT_EQ(press(Qt::ShiftModifier), Row(5));  // and back round the end
  EXPECT_EQ(press(Qt::ShiftModifier), Row(4));
  // Shown as a selection is: the table's row and the claim's details.
  EXPECT_EQ(table()->selectionModel()->selectedRows().size(), 1);
  // `value(0)` gives an invalid index with row -1 when nothing is selected, so a missing selection
  // fails the comparison instead of reading past the list.
  EXPECT_EQ(table()->selectionModel()->selectedRows().value(0).row(), 4);
  const QStringList shown = dumpDetails(*details());
  // The details name the payment as its block is titled, and its finding.
  EXPECT_TRUE(shown.contains(QString::fromUtf8("Payment 3 \u00B7 T1 \u00B7 Balanced \u00B7 Same payment as Payment 1")))
      << shown.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("[exclamationmark.circle] Same payment as Payment 1")));
  // The block of the claim's payment is the one marked.
  for (std::size_t entry = 1; entry <= 3; ++entry) {
    const std::vector<DetailItem> block = details()->entryItems(entry);
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(block.front().highlighted, entry == 3) << block.front().text;
  }
}

TEST_F(Window, F8WithoutFindingsChangesNothing) {
  load({file(QStringLiteral("fine.835"),
             x12::interchange(x12::transaction("0001", {"BPR*I*5*C*ACH*CCP", "TRN*1*T2*1512345678", "CLP*D*1*5*5"})))});
  show();
  window_->activateWindow();
  workbench_.setSelected(0);
  QTest::keyClick(window_.get(), Qt::Key_F8);
  EXPECT_EQ(workbench_.selected(), std::optional<std::int64_t>(0));
  QTest::keyClick(window_.get(), Qt::Key_F8, Qt::ShiftModifier);
  EXPECT_EQ(workbench_.selected(), std::optional<std::int64_t>(0));
  // Without a selection the key must not fall back to the first claim either.
  workbench_.setSelected(std::nullopt);
  QTest::keyClick(window_.get(), Qt::Key_F8);
  EXPECT_EQ(workbench_.selected(), std::nullopt);
}

}  // namespace
