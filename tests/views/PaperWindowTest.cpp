// "Print…" and "Export PDF…" through the window: the question what to put on
// paper and its answer, the PDF written in the background through the save
// dialog, and the print path onto a printer that writes a PDF, preview first.

#include <QApplication>
#include <QAction>
#include <QDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QRadioButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/views/WindowFixture.h"
#include "views/PaperDialogs.h"
#include "views/PaperScope.h"

namespace {

using fixture::child;

// Reads at most the given number of bytes. A shorter file gives what it has and a missing one an
// empty string, because the text is cut to what gcount() reports.
std::string head(const std::filesystem::path& file, std::size_t bytes) {
  std::ifstream in(file, std::ios::binary);
  std::string text(bytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(bytes));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

// One question as the window asked it: whether it was for printing, and which choices it offered.
struct Asked {
  bool printing = false;
  PaperChoices choices;
};

// Replaces both dialogs of the paper commands with recorded answers, so that the tests run without
// a user. Clearing answer_ or printTo_ stands for cancelling the question or the print dialog.
class PaperWindow : public fixture::WindowTest {
protected:
  void SetUp() override {
    // The question is recorded before it is answered, so a cancelled one is counted too. answer_
    // is read at the time of the call and can be changed between two commands.
    window_->setPaperScopeChooser([this](QWidget*, bool printing, const PaperChoices& choices) {
      asked_.push_back({printing, choices});
      return answer_;
    });
    window_->setPrinterChooser([this](QPrinter& printer, QWidget*) {
      ++printDialogs_;
      // Returning false is the print dialog being cancelled. The counter above has already gone up
      // by then.
      if (!printTo_) return false;
      // The printer is turned into one that writes a PDF, so the print path runs to its end
      // without a device.
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(QString::fromStdString(printTo_->string()));
      return true;
    });
  }

  std::filesystem::path folder() const { return std::filesystem::path(dir_.path().toStdString()); }

  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder())) found.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted to make two listings
    // comparable.
    std::sort(found.begin(), found.end());
    return found;
  }

  /// Runs the held export's work on a thread of its own, as the pool would, then applies its outcome.
  void finishExport() {
    ASSERT_EQ(heldExports_.size(), 1u);
    // The job is moved out and taken off the queue before it runs, so the queue no longer holds it
    // when done changes the window.
    HeldExport job = std::move(heldExports_.front());
    heldExports_.pop_front();
    bool written = false;
    std::thread worker([&] { written = job.work(); });
    // The result is read only after the join, so the worker has finished writing it.
    worker.join();
    // The outcome is applied on the test's own thread, because it changes widgets and those belong
    // to the thread of the interface.
    job.done(written);
  }

  void showActive() {
    show();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  }

  /// Presses `keys` where the keys are, as the user would.
  void press(const QKeySequence& keys) {
    QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : window_.get();
    QTest::keySequence(target, keys);
  }

  void trigger(const char* action) { child<QAction>(*window_, action)->trigger(); }
  QString status() { return child<QLabel>(*window_, "status")->text(); }

  std::vector<Asked> asked_;
  // Unless a test says otherwise, the question is answered with the payment and without a preview.
  std::optional<PaperAnswer> answer_ = PaperAnswer{PaperChoice::payment, false};
  std::optional<std::filesystem::path> printTo_;
  int printDialogs_ = 0;
};

TEST_F(PaperWindow, TheQuestionOffersTheSelectedClaimAndItsPaymentOnlyWithOne) {
  loadBothFiles();
  show();
  ASSERT_TRUE(workbench_.selected().has_value()) << "the first claim is selected on arrival";
  // Without an answer each question counts as cancelled, so three commands in a row can be asked
  // without one holding up the next.
  answer_.reset();
  trigger("exportPdfAction");
  trigger("printAction");
  // With no claim selected there is no claim or payment to name, which the third question has to
  // show.
  workbench_.setSelected(std::nullopt);
  trigger("printAction");
  ASSERT_EQ(asked_.size(), 3u);
  EXPECT_FALSE(asked_[0].printing);
  EXPECT_TRUE(asked_[1].printing);
  // The claim and its payment are both on offer, and the payment is chosen beforehand.
  EXPECT_EQ(asked_[0].choices, (PaperChoices{true, true, PaperChoice::payment}));
  // Only the review is left, so it is also the choice made beforehand.
  EXPECT_EQ(asked_[2].choices, (PaperChoices{false, false, PaperChoice::review}));
  // Cancelled, nothing follows: no save dialog, no print dialog, no export.
  EXPECT_TRUE(proposedNames_.empty());
  EXPECT_EQ(printDialogs_, 0);
  EXPECT_TRUE(heldExports_.empty());
}

TEST_F(PaperWindow, TheChoicesNameTheirPartOfTheReview) {
  // Positions count from 0: this is the third claim of the second payment, and the scopes below
  // carry the same 1 and 2.
  const ClaimPosition third{1, 2};
  EXPECT_EQ(paperChoices(std::nullopt), (PaperChoices{false, false, PaperChoice::review}));
  EXPECT_EQ(paperScope(PaperChoice::claim, third), Paper::Scope::claimOf(1, 2));
  EXPECT_EQ(paperScope(PaperChoice::payment, third), Paper::Scope::payment(1));
  EXPECT_EQ(paperScope(PaperChoice::review, third), Paper::Scope::review());
  for (const PaperChoice choice : {PaperChoice::claim, PaperChoice::payment, PaperChoice::review}) {
    // A choice that needs a position falls back to the whole review when there is none, rather
    // than to an empty paper.
    EXPECT_EQ(paperScope(choice, std::nullopt), Paper::Scope::review());
  }
}

// This test opens the real dialog and steers it from inside its own event loop, unlike the others,
// which use the recorded answer.
TEST_F(PaperWindow, TheQuestionIsAnsweredWithTheKeys) {
  struct Case {
    const char* name;
    bool printing;
    PaperChoices choices;
    std::vector<QKeyCombination> keys;
    std::optional<PaperChoice> answer;
    bool preview;
  };
  const PaperChoices withClaim{true, true, PaperChoice::payment};
  const PaperChoices without{};
  // The options lie in the order claim, payment, review. From the payment, Up reaches the claim
  // and Down the review. Without a claim the other two are disabled, so pressing Up twice stays on
  // the review.
  const Case cases[] = {
      {"Enter takes the payment", false, withClaim, {Qt::Key_Return}, PaperChoice::payment, false},
      {"Up goes to the claim", true, withClaim, {Qt::Key_Up, Qt::Key_Return}, PaperChoice::claim, false},
      {"Down to the review", false, withClaim, {Qt::Key_Down, Qt::Key_Return}, PaperChoice::review, false},
      {"without a claim only the review", false, without, {Qt::Key_Up, Qt::Key_Up, Qt::Key_Return},
       PaperChoice::review, false},
      {"Alt+V previews", true, withClaim, {Qt::Key_V | Qt::AltModifier}, PaperChoice::payment, true},
      {"Escape cancels", true, withClaim, {Qt::Key_Escape}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList enabled;
    QString title;
    // Queued before the dialog opens. chooseScopeWithDialog() blocks until it is answered, so this
    // has to run from the dialog's event loop. The variables taken by reference outlive it because
    // the call below returns only afterwards.
    QTimer::singleShot(0, [&] {
      QWidget* dialog = QApplication::activeModalWidget();
      ASSERT_NE(dialog, nullptr);
      title = dialog->accessibleName();
      // The keys go where the focus is, in the active window.
      dialog->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
      for (const char* name : {"paperClaim", "paperPayment", "paperReview"}) {
        auto* option = dialog->findChild<QRadioButton*>(QLatin1String(name));
        ASSERT_NE(option, nullptr);
        EXPECT_FALSE(option->accessibleName().isEmpty());
        if (option->isEnabled()) enabled << QLatin1String(name);
      }
      // The preview is offered for printing only, so its button must be missing from the PDF
      // question.
      EXPECT_EQ(dialog->findChild<QWidget*>(QStringLiteral("paperPreview")) != nullptr, c.printing);
      for (const QKeyCombination key : c.keys) {
        // Return or Escape closes the dialog, and a key left over must not be sent to one that is
        // gone.
        if (!dialog->isVisible()) break;
        // Looked up again for each key, as the arrows move the focus from one option to the next.
        QWidget* keys = dialog->focusWidget() != nullptr ? dialog->focusWidget() : dialog;
        QTest::keyClick(keys, key.key(), key.keyboardModifiers());
      }
    });
    const std::optional<PaperAnswer> answer = chooseScopeWithDialog(nullptr, c.printing, c.choices);
    EXPECT_EQ(title, c.printing ? QStringLiteral("Print") : QStringLiteral("Export PDF"));
    EXPECT_EQ(enabled, c.choices.claim ? fixture::lines({"paperClaim", "paperPayment", "paperReview"})
                                       : fixture::lines({"paperReview"}));
    // An assertion, since the lines below read both answers and may do so only when both exist.
    ASSERT_EQ(answer.has_value(), c.answer.has_value());
    if (!answer) continue;
    EXPECT_EQ(answer->choice, *c.answer);
    EXPECT_EQ(answer->preview, c.preview);
  }
}

TEST_F(PaperWindow, ExportPdfWritesTheFileInTheBackgroundAndACancelLeavesNothing) {
  loadBothFiles();
  show();
  // Taken after loading, so that it holds the input files. Comparing with it later finds a
  // leftover of any name, temporary files included.
  const std::vector<std::string> before = names();
  saveAnswer_ = folder() / "paper.pdf";
  trigger("exportPdfAction");
  EXPECT_EQ(proposedNames_, (std::vector<std::string>{"era835-remittance.pdf"}));
  ASSERT_EQ(heldExports_.size(), 1u);
  // As every export: the commands held, the bar's place kept, the window going on.
  EXPECT_EQ(enabledControls(), fixture::lines({"maskSwitch"}));
  EXPECT_FALSE(child<QAction>(*window_, "printAction")->isEnabled());
  finishExport();
  EXPECT_EQ(status(), QStringLiteral("PDF exported to paper.pdf in %1.").arg(dir_.path()));
  // A PDF file starts with these five characters, which is enough to tell that a PDF was written
  // and not an empty file.
  EXPECT_EQ(head(folder() / "paper.pdf", 5), "%PDF-");
  EXPECT_TRUE(child<QPushButton>(*window_, "showInFolderButton")->isVisible());

  // Cancelled with Escape: no file, no temporary, and the last one's outcome gone.
  std::filesystem::remove(folder() / "paper.pdf");
  trigger("exportPdfAction");
  // Escape comes while the job is still held, so the work already finds the export cancelled when
  // it starts.
  QTest::keyClick(table(), Qt::Key_Escape);
  // A cancelled job is still run and applied: the message and the freed commands come from its
  // done step.
  finishExport();
  EXPECT_EQ(status(), QStringLiteral("Export cancelled."));
  EXPECT_EQ(names(), before);

  // Into a folder that is not there, it says why.
  saveAnswer_ = folder() / "missing" / "paper.pdf";
  trigger("exportPdfAction");
  finishExport();
  // Only the beginning is compared, because the reason after it depends on the system.
  EXPECT_TRUE(status().startsWith(QStringLiteral("The PDF could not be exported: "))) << status().toStdString();
  EXPECT_EQ(names(), before);
}

TEST_F(PaperWindow, PrintGoesThroughThePreviewAndThePrintDialogThenDrawsInTheBackground) {
  loadBothFiles();
  showActive();
  printTo_ = folder() / "printed.pdf";
  answer_ = PaperAnswer{PaperChoice::review, true};
  int previewPages = 0;
  // Queued before the key is pressed, since the preview is modal and blocks until this clicks its
  // Print button.
  QTimer::singleShot(0, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), QStringLiteral("printPreviewDialog"));
    auto* pages = dialog->findChild<QPrintPreviewWidget*>(QStringLiteral("printPreview"));
    ASSERT_NE(pages, nullptr);
    // The pages are laid out now, so that the count read on the next line is not that of a preview
    // still empty.
    pages->updatePreview();
    previewPages = pages->pageCount();
    QTest::mouseClick(dialog->findChild<QWidget*>(QStringLiteral("previewPrint")), Qt::LeftButton);
  });
  press(QKeySequence::Print);
  // press() returned only after the preview was closed, so the count is set by now.
  EXPECT_GE(previewPages, 1);
  EXPECT_EQ(printDialogs_, 1);
  ASSERT_EQ(heldExports_.size(), 1u);
  // Up to here the printer is only chosen. The file appears when the held job runs.
  EXPECT_FALSE(std::filesystem::exists(*printTo_)) << "drawn on the worker, not before";
  finishExport();
  EXPECT_EQ(status(), QStringLiteral("Printed to %1.").arg(QString::fromStdString(printTo_->string())));
  EXPECT_EQ(head(*printTo_, 5), "%PDF-");

  // Without the preview, straight to the print dialog; a cancel there starts nothing.
  answer_ = PaperAnswer{PaperChoice::claim, false};
  printTo_.reset();
  trigger("printAction");
  // The second dialog did open and was cancelled, which is why the count rises while no job is
  // held.
  EXPECT_EQ(printDialogs_, 2);
  EXPECT_TRUE(heldExports_.empty());

  // Cancelled while drawing, it says so.
  printTo_ = folder() / "again.pdf";
  trigger("printAction");
  // Cancelled between the start of the job and its work, the same point at which Escape came in
  // the PDF test.
  workbench_.cancelExport();
  finishExport();
  EXPECT_EQ(status(), QStringLiteral("Printing cancelled."));
}

TEST_F(PaperWindow, NeitherRunsWithNothingLoaded) {
  showActive();
  // The window is active, so the key arrives. With nothing loaded the command is disabled and the
  // question is not even asked.
  press(QKeySequence::Print);
  trigger("exportPdfAction");
  EXPECT_TRUE(asked_.empty());
}

}  // namespace
