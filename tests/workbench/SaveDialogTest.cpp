/*
 * Operates the save dialogs from inside their own modal loop. Opening a dialog blocks the caller,
 * so a zero-delay timer is queued first; it fires once the loop runs, finds the dialog as the
 * active modal widget, and types, picks, accepts or rejects. The blocked call then returns the
 * answer, which the test checks. One application and one settings folder serve the whole suite,
 * while the folder that files are saved in is new for each test.
 */
#include <stdlib.h>  // setenv

#include <filesystem>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "app/QtServices.h"
#include "tests/app/TempDir.h"

// The report's save dialog, driven as a user would while it is open.

namespace {

namespace fs = std::filesystem;

class SaveDialog : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // The dialog keeps its history in the user's settings: here a folder of
    // the test's own, so the run leaves nothing behind.
    settings = new TempDir;
    ::setenv("XDG_CONFIG_HOME", settings->path().c_str(), 1);
    // QApplication keeps referring to argc and argv for as long as it lives, so they are static
    // and outlast this function.
    static int argc = 1;
    static char name[] = "save_dialog_tests";
    static char* argv[] = {name, nullptr};
    application = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    // The application goes before the settings folder, so the folder still exists while Qt shuts
    // down.
    delete application;
    application = nullptr;
    delete settings;
    settings = nullptr;
  }

  /// Opens the dialog proposing `proposed`, runs `act` on it once it shows,
  /// and returns what the dialog answered.
  std::optional<SaveChoice> choose(const char* proposed, const std::function<void(QFileDialog&)>& act) {
    // Has to be queued before the call below, which returns only when the dialog has closed.
    // Capturing `act` by reference works because this frame stays alive for all that time.
    QTimer::singleShot(0, [this, &act] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) {
        ADD_FAILURE() << "no dialog is open";
        return;
      }
      // Moves the dialog to the test's own folder, which is why callers can expect the saved path
      // to be under `dir`.
      dialog->setDirectory(QString::fromStdString(dir.path().string()));
      act(*dialog);
      // An action may leave the dialog open, for example when accept() refuses the name. Rejecting
      // it here lets the blocked call return, with no choice made.
      if (dialog->isVisible()) dialog->reject();
    });
    return QtServices::chooseSaveLocation(nullptr, proposed);
  }

  // Finds the field by the object name it has in Qt's own file dialog. If there is none, the empty
  // text makes the caller's comparison fail.
  static QString typedName(QFileDialog& dialog) {
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    return edit ? edit->text() : QString();
  }

  /// Picks the type at `index` in the type list, as with the keyboard.
  static void pickType(QFileDialog& dialog, int index) {
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    // Real key presses move one entry at a time, so the dialog reacts as it would to a user.
    // `index` must be an entry of the list: past the last one, the Down key would stop changing
    // anything and the loop would not end.
    types->setFocus();
    while (types->currentIndex() < index) QTest::keyClick(types, Qt::Key_Down);
    while (types->currentIndex() > index) QTest::keyClick(types, Qt::Key_Up);
  }

  static QApplication* application;
  static TempDir* settings;
  TempDir dir;
};

QApplication* SaveDialog::application = nullptr;
TempDir* SaveDialog::settings = nullptr;

TEST_F(SaveDialog, OffersBothTypesAndTheNameFollowsTheChosenOne) {
  const auto choice = choose("era835-report.csv", [](QFileDialog& dialog) {
    EXPECT_EQ(dialog.nameFilters(),
              (QStringList{QStringLiteral("CSV (*.csv)"), QStringLiteral("Excel workbook (*.xlsx)")}));
    EXPECT_EQ(dialog.selectedNameFilter(), QStringLiteral("CSV (*.csv)"));
    EXPECT_EQ(typedName(dialog), QStringLiteral("era835-report.csv"));
    // Going to the workbook, back to the CSV and to the workbook again shows that the extension is
    // swapped each time and not appended.
    pickType(dialog, 1);
    EXPECT_EQ(typedName(dialog), QStringLiteral("era835-report.xlsx"));
    pickType(dialog, 0);
    EXPECT_EQ(typedName(dialog), QStringLiteral("era835-report.csv"));
    pickType(dialog, 1);
    // accept() is protected in QFileDialog but public in QDialog. It is virtual, so the call
    // through the base still runs the file dialog's own version.
    static_cast<QDialog&>(dialog).accept();  // the Save button
  });
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(choice->location, dir.path() / "era835-report.xlsx");
  EXPECT_EQ(choice->format, ReportFormat::workbook);
}

TEST_F(SaveDialog, AProposedWorkbookChoosesItsTypeAndKeepsBoth) {
  const auto choice = choose("era835-redacted.xlsx", [](QFileDialog& dialog) {
    EXPECT_EQ(dialog.nameFilters(),
              (QStringList{QStringLiteral("CSV (*.csv)"), QStringLiteral("Excel workbook (*.xlsx)")}));
    EXPECT_EQ(dialog.selectedNameFilter(), QStringLiteral("Excel workbook (*.xlsx)"));
    EXPECT_EQ(typedName(dialog), QStringLiteral("era835-redacted.xlsx"));
    // The reverse of the test above: the dialog starts on the second type because of the proposed
    // extension, and one key press up changes both the type and the name.
    pickType(dialog, 0);
    EXPECT_EQ(typedName(dialog), QStringLiteral("era835-redacted.csv"));
    static_cast<QDialog&>(dialog).accept();
  });
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(choice->location, dir.path() / "era835-redacted.csv");
  EXPECT_EQ(choice->format, ReportFormat::csv);
}

TEST_F(SaveDialog, TypedNamesDecideTheForm) {
  struct Case {
    const char* typed;
    int type;  // 0 CSV, 1 workbook
    const char* saved;
    ReportFormat format;
  };
  const Case cases[] = {
      {"mine.xlsx", 0, "mine.xlsx", ReportFormat::workbook},  // the typed extension wins
      {"mine.CSV", 1, "mine.CSV", ReportFormat::csv},
      {"notes", 0, "notes.csv", ReportFormat::csv},  // no extension: the type's
      {"notes", 1, "notes.xlsx", ReportFormat::workbook},
      {"day.report", 1, "day.report", ReportFormat::workbook},  // another extension: the type decides
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const auto choice = choose("era835-redacted.csv", [&c](QFileDialog& dialog) {
      pickType(dialog, c.type);
      // The name goes in after the type is picked, because picking a type rewrites the extension.
      // In the other order, "mine.CSV" with type 1 would no longer be the name under test.
      dialog.selectFile(QString::fromUtf8(c.typed));
      static_cast<QDialog&>(dialog).accept();  // the Save button
    });
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->location, dir.path() / c.saved);
    EXPECT_EQ(choice->format, c.format);
  }
}

TEST_F(SaveDialog, OpensInTheFolderItIsGivenWithTheProposedName) {
  const fs::path start = dir.path() / "reports";
  fs::create_directory(start);
  // The second folder is never created, so the loop covers both a usable starting folder and one
  // that does not exist.
  for (const fs::path& folder : {start, dir.path() / "missing"}) {
    SCOPED_TRACE(folder.string());
    QString shown;
    QString typed;
    // choose() is not used here: it would move the dialog to `dir` and hide the folder it opened
    // in.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      // Read while the dialog is open, since it is gone once the call below returns; the values
      // are compared afterwards.
      shown = dialog->directory().absolutePath();
      typed = typedName(*dialog);
      static_cast<QDialog*>(dialog)->accept();
    });
    const auto choice = QtServices::chooseSaveLocation(nullptr, "era835-redacted.csv", folder);
    EXPECT_EQ(typed, QStringLiteral("era835-redacted.csv"));
    if (folder == start) {
      EXPECT_EQ(shown, QString::fromStdString(start.string()));
      ASSERT_TRUE(choice.has_value());
      EXPECT_EQ(choice->location, start / "era835-redacted.csv");
    } else {
      // A folder that is gone leaves the dialog where it would start anyway.
      EXPECT_NE(shown, QString::fromStdString(folder.string()));
    }
  }
}

TEST_F(SaveDialog, APdfOffersItsTypeAloneAndAddsItsExtension) {
  const fs::path start = dir.path() / "papers";
  fs::create_directory(start);
  // Empty text stands for accepting the proposal untouched. "claim" gains the extension and
  // "claim.pdf" does not get a second one, so both end as claim.pdf.
  for (const char* typed : {"", "claim", "claim.pdf"}) {
    SCOPED_TRACE(typed);
    QTimer::singleShot(0, [typed] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("PDF (*.pdf)")});
      EXPECT_EQ(typedName(*dialog), QStringLiteral("era835-remittance.pdf"));
      if (*typed != '\0') dialog->selectFile(QString::fromUtf8(typed));
      static_cast<QDialog*>(dialog)->accept();
    });
    const auto chosen = QtServices::choosePdfLocation(nullptr, "era835-remittance.pdf", start);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, start / (*typed == '\0' ? "era835-remittance.pdf" : "claim.pdf"));
  }
  // Closing the window counts as cancelling, so no location comes back.
  QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
  EXPECT_EQ(QtServices::choosePdfLocation(nullptr, "era835-remittance.pdf", start), std::nullopt);
}

TEST_F(SaveDialog, CancelledGivesNothing) {
  EXPECT_EQ(choose("era835-report.csv", [](QFileDialog& dialog) { dialog.reject(); }), std::nullopt);
}

}  // namespace
