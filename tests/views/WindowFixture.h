/*
 * Gives window tests a MainWindow and Workbench whose outside services are replaced by queues and
 * preset answers. An import puts its work and its completion into a queue; finishIntake later runs
 * both on the test's own thread, so nothing depends on timing. The file and save choosers return
 * whatever the test stored beforehand and record that they were asked. Sample 835 texts and
 * functions that turn models and details into plain lines let tests compare whole views at once.
 */
#pragma once

// The real window over a real Workbench whose background work is held until
// the test lets it run, so a test can look at the window while it reads.

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStringList>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <deque>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/Workbench.h"
#include "tests/views/X12.h"
#include "views/DetailsView.h"
#include "views/MainWindow.h"

// Failed comparisons show the texts, not their bytes.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace fixture {

// Two files: the first has one balanced payment with two claims; the second
// one payment without a trace, three claims (a reversal, one with an empty
// control, one whose patient name is markup) and a provider adjustment.
inline std::string firstFile() {
  // The payment matches its claims, 100 + 0 = 100, but the first claim does not balance: 200
  // billed less adjustments of 75 and -5 leaves 130, not the 100 paid. Tests rely on both, so
  // change amounts with care.
  return x12::interchange(x12::transaction(
      "0001", {"BPR*I*100*C*ACH*CCP", "TRN*1*TRC100*1512345678", "N1*PR*EXAMPLE PAYER", "N1*PE*CLINIC*XX*1234567890",
               "LX*1", "CLP*PCN-1*1*200*100*25*12*PAYER1", "NM1*QC*1*DOE*JANE****MI*M1", "REF*IG*P9", "CAS*CO*45*75",
               "LQ*HE*M15", "SVC*HC:99213:25:59*200*100**1", "DTM*472*20240105", "CAS*PR*1*-5", "LQ*HE*N130",
               "SVC*HC:80053*0*0", "DTM*150*20240101", "CLP*PCN-2*4*50*0**12", "NM1*QC*1*ROE*RICHARD"}));
}

inline std::string secondFile() {
  // The claims pay -40 + 30 + 80 = 70, and the provider adjustment of 5 leaves 65 against a
  // payment of 60. That difference is the variance tests expect on these claims.
  return x12::interchange(x12::transaction(
      "0002", {"BPR*I*60*C*ACH*CCP", "CLP*PCN-3*22*-40*-40*0*12", "NM1*QC*1*<b>Ann</b>*****MI*<i>M2</i>",
               "CLP**2*30*30**12", "CLP*PCN-5*1*80*80*10*12", "NM1*QC*1*SMITH*ANN", "PLB*1234567890*20241231*WO*5"}));
}

inline std::filesystem::path samplePath() {
  return std::filesystem::path(QUILLFEN_SOURCE_DIR) / "resources" / "synthetic-balanced.835";
}

template <typename T>
T* child(QWidget& window, const char* name) {
  // Searches all descendants by object name and type, so a widget of another type counts as
  // missing. A miss fails the test but does not stop it, and the caller gets null.
  T* found = window.findChild<T*>(QLatin1String(name));
  if (found == nullptr) ADD_FAILURE() << "no child named " << name;
  return found;
}

/// One line per row, the cells joined by " | ".
inline QStringList dumpRows(const QAbstractItemModel& model) {
  QStringList rows;
  for (int row = 0; row < model.rowCount(); ++row) {
    QStringList cells;
    for (int column = 0; column < model.columnCount(); ++column) {
      // Reads the display text only; icons, colours and other roles do not appear in the dump.
      cells << model.index(row, column).data().toString();
    }
    rows << cells.join(QStringLiteral(" | "));
  }
  return rows;
}

inline QString symbolName(Symbol symbol) {
  // Has no default case, so a compiler can warn when a new symbol is not listed here.
  switch (symbol) {
    case Symbol::checkmarkCircle: return QStringLiteral("checkmark.circle");
    case Symbol::exclamationmarkCircle: return QStringLiteral("exclamationmark.circle");
    case Symbol::exclamationmarkTriangle: return QStringLiteral("exclamationmark.triangle");
    case Symbol::trayAndArrowDown: return QStringLiteral("tray.and.arrow.down");
    case Symbol::xmarkCircle: return QStringLiteral("xmark.circle");
    case Symbol::arrowUturnBackward: return QStringLiteral("arrow.uturn.backward");
    case Symbol::none: break;
  }
  return {};
}

/// One line per item of the details column: "---" for a separator, an
/// icon as its name in brackets before the text.
inline QStringList dumpDetails(const DetailsView& view) {
  QStringList lines;
  for (std::size_t entry = 0; entry < view.entryCount(); ++entry) {
    for (const DetailItem& item : view.entryItems(entry)) {
      if (item.kind == DetailItem::Kind::separator) {
        lines << QStringLiteral("---");
        continue;
      }
      QString line;
      // A balanced line with a check mark would read "[checkmark.circle] Balanced"; an item
      // without a symbol is its text alone.
      if (item.symbol != Symbol::none) line += QLatin1Char('[') + symbolName(item.symbol) + QStringLiteral("] ");
      lines << line + QString::fromStdString(item.text);
    }
  }
  return lines;
}

inline QStringList lines(std::initializer_list<const char*> texts) {
  QStringList list;
  for (const char* text : texts) list << QString::fromUtf8(text);
  return list;
}

class WindowTest : public ::testing::Test {
protected:
  // Work and completion are kept apart, as the window counts as reading until done has received
  // the result of work.
  struct HeldIntake {
    std::function<IntakeResult()> work;
    std::function<void(IntakeResult)> done;
  };
  // Nothing in this class runs these; a test takes them from heldExports_ itself.
  struct HeldExport {
    std::function<bool()> work;
    std::function<void(bool)> done;
  };

  // services() runs before the workbench exists. That works because its lambdas only capture this
  // and touch the members when called.
  WindowTest() : workbench_(services()) {
    window_ = std::make_unique<MainWindow>(workbench_);
    // Answers at once instead of opening a dialog, and counts how often it was asked.
    window_->setFileChooser([this](QWidget*) {
      ++chooserCalls_;
      return chooserAnswer_;
    });
  }

  WorkbenchServices services() {
    WorkbenchServices services;
    services.runInBackground = [this](std::function<IntakeResult()> work, std::function<void(IntakeResult)> done) {
      // Returns without running anything, which leaves the window in its reading state until
      // finishIntake.
      held_.push_back({std::move(work), std::move(done)});
    };
    services.sampleLocation = []() -> std::optional<std::filesystem::path> {
      if (std::filesystem::exists(samplePath())) return samplePath();
      return std::nullopt;
    };
    services.runExportInBackground = [this](std::function<bool()> work, std::function<void(bool)> done) {
      heldExports_.push_back({std::move(work), std::move(done)});
    };
    services.chooseSaveLocation = [this](std::string_view proposed,
                                         const std::filesystem::path&) -> std::optional<SaveChoice> {
      // Recorded before the answer is looked at, so the proposed name can be checked even when no
      // location is chosen.
      proposedNames_.emplace_back(proposed);
      if (!saveAnswer_) return std::nullopt;
      return SaveChoice(*saveAnswer_, saveFormat_);
    };
    services.choosePdfLocation = [this](std::string_view proposed,
                                        const std::filesystem::path&) -> std::optional<std::filesystem::path> {
      // Shares the answer and the list of names with the chooser above; the format plays no part
      // here.
      proposedNames_.emplace_back(proposed);
      return saveAnswer_;
    };
    return services;
  }

  /// Lets the oldest held intake run and applies its result.
  void finishIntake() {
    // A fatal failure leaves only this function, not the test that called it.
    ASSERT_FALSE(held_.empty()) << "no intake was started";
    HeldIntake job = std::move(held_.front());
    // The job leaves the queue before it runs, so a completion that starts another intake can
    // safely add to held_.
    held_.pop_front();
    job.done(job.work());
  }

  QString file(const QString& name, std::string_view bytes) { return x12::writeFile(dir_, name, bytes); }

  /// Loads files through the state's intake and lets it finish.
  void load(const QStringList& paths) {
    std::vector<std::filesystem::path> locations;
    for (const QString& path : paths) locations.emplace_back(path.toStdString());
    workbench_.importFiles(locations);
    // Finishes the oldest held intake, which is this one only if none was waiting before.
    finishIntake();
  }

  void loadBothFiles() {
    load({file(QStringLiteral("first.835"), firstFile()), file(QStringLiteral("second.835"), secondFile())});
    // The count covers earlier loads too, so this holds only when nothing is loaded yet or after a
    // clear.
    ASSERT_EQ(workbench_.status(), "2 file(s) loaded");
  }

  void show() {
    window_->show();
    // Until the window is exposed, sizes, focus and grabbed images cannot be relied on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  QTableView* table() { return child<QTableView>(*window_, "claimsTable"); }
  DetailsView* details() { return child<DetailsView>(*window_, "details"); }

  /// The optional items shown, in window order.
  QStringList shownItems() {
    QStringList items;
    // Asks whether the widget would be visible if the window were, so the list also works before
    // show().
    auto shown = [this](QWidget* widget) { return widget != nullptr && widget->isVisibleTo(window_.get()); };
    if (shown(child<QLabel>(*window_, "title")) && shown(child<QLabel>(*window_, "subtitle"))) items << QStringLiteral("header");
    if (shown(child<QPushButton>(*window_, "importButton"))) items << QStringLiteral("commands");
    if (shown(child<QLabel>(*window_, "hint"))) items << QStringLiteral("hint");
    if (shown(child<QProgressBar>(*window_, "spinner"))) items << QStringLiteral("spinner");
    // Added without a check, since the stack has one current page, named by its object name.
    items << child<QStackedWidget>(*window_, "contentArea")->currentWidget()->objectName();
    if (shown(child<QLabel>(*window_, "status"))) items << QStringLiteral("status");
    return items;
  }

  /// The controls that can be used now, in row order.
  QStringList enabledControls() {
    QStringList names;
    for (const char* name : {"importButton", "sampleButton", "clearButton", "maskSwitch", "exportButton",
                             "exportRedactedButton"}) {
      QWidget* control = child<QWidget>(*window_, name);
      // A control inside a disabled parent counts as disabled as well.
      if (control != nullptr && control->isEnabled()) names << QLatin1String(name);
    }
    return names;
  }

  /// Clicks a control of the shown window, as the user would.
  void click(const char* name) {
    if (!window_->isVisible()) show();
    QTest::mouseClick(child<QWidget>(*window_, name), Qt::LeftButton);
  }

  // Oldest first, so several imports finish in the order they were started.
  std::deque<HeldIntake> held_;
  std::deque<HeldExport> heldExports_;
  // Empty until a test sets it, which the choosers report as no location chosen.
  std::optional<std::filesystem::path> saveAnswer_;
  std::vector<std::string> proposedNames_;
  ReportFormat saveFormat_ = ReportFormat::csv;
  // Deletes the directory and the files written into it when the test ends.
  QTemporaryDir dir_;
  // Declared after the queues and answers its services use, and before the window that refers to
  // it. Members are destroyed in reverse, so the window goes first; keep this order.
  Workbench workbench_;
  std::unique_ptr<MainWindow> window_;
  int chooserCalls_ = 0;
  std::optional<QList<QUrl>> chooserAnswer_;
};

}  // namespace fixture
