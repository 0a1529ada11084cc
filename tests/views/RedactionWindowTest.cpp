// With "Hide identifiers" on, no name, member or policy ID, trace, claim
// control number or date of the loaded files is anywhere in the window: a
// walk over every widget's texts, every item model's cells and headers, the
// actions and the accessibility tree, with each claim selected in turn.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QLineEdit>
#include <QSet>
#include <QTextEdit>

#include "tests/views/WindowFixture.h"

namespace {

using fixture::child;

// Every identifier holds "QX" and every date the year 2031, so neither
// can turn up by chance in an amount, a code or a fixed text.
inline std::string remittanceWithClaims() {
  return x12::interchange(x12::transaction(
      "0001",
      {"BPR*I*180*C*ACH*CCP*01*111*DA*222*1512345678**01*333*DA*444*20310801", "TRN*1*TRACEQX5501*1512345678",
       "N1*PR*PAYERQX HEALTH", "N1*PE*CLINICQX*XX*1234567890", "CLP*PCNQXALPHA*1*200*150*50*12*PYRCTLQX01",
       "NM1*QC*1*QUIMBYQX*ZELDAQX****MI*MBRQX7731", "NM1*IL*1*VANTERPOOLQX*HORATIOQX****MI*SUBQX88120",
       "REF*IG*POLQX4411", "DTM*232*20310705", "DTM*233*20310706", "SVC*HC:99213:25*200*150**1", "DTM*472*20310714",
       "CAS*PR*1*50", "LQ*HE*N130", "CLP*PCNQXBETA*4*80*0**12", "NM1*QC*1*OSGOODQX*MARGOQX****MI*MBRQX9902",
       "REF*IG*POLQX5512", "SVC*HC:80053*80*0", "DTM*472*20310715", "CAS*CO*45*80",
       "PLB*1234567890*20311231*WO:REFQX771*-30"}));
}

inline std::string remittanceWithOneClaim() {
  return x12::interchange(x12::transaction(
      "0002", {"BPR*I*40*C*ACH*CCP*01*111*DA*222*1512345678**01*333*DA*444*20310901", "TRN*1*TRACEQX7702*1512345678",
               "CLP*PCNQXGAMMA*1*40*40*0*12", "NM1*QC*1*FENWICKQX*IDAQX****MI*MBRQX3303", "REF*IG*POLQX6613",
               "SVC*HC:99214*40*40", "DTM*472*20310716"}));
}

// What the window shows of those files when identifiers are not hidden.
const QStringList shownIdentifiers = {
    QStringLiteral("ZELDAQX QUIMBYQX"), QStringLiteral("MARGOQX OSGOODQX"), QStringLiteral("IDAQX FENWICKQX"),
    QStringLiteral("MBRQX7731"),        QStringLiteral("MBRQX9902"),        QStringLiteral("MBRQX3303"),
    QStringLiteral("POLQX4411"),        QStringLiteral("POLQX5512"),        QStringLiteral("POLQX6613"),
    QStringLiteral("TRACEQX5501"),      QStringLiteral("TRACEQX7702"),      QStringLiteral("PCNQXALPHA"),
    QStringLiteral("PCNQXBETA"),        QStringLiteral("PCNQXGAMMA"),       QStringLiteral("2031-07-14"),
    QStringLiteral("2031-07-15"),       QStringLiteral("2031-07-16")};

// Any piece of any identifier or date of the files, shown or not.
const QStringList hiddenMarks = {QStringLiteral("QX"), QStringLiteral("2031")};

void addModelTexts(const QAbstractItemModel& model, QStringList& texts) {
  static const int roles[] = {Qt::DisplayRole,   Qt::EditRole,          Qt::ToolTipRole,
                              Qt::StatusTipRole, Qt::WhatsThisRole,     Qt::AccessibleTextRole,
                              Qt::AccessibleDescriptionRole};
  for (const int role : roles) {
    for (int column = 0; column < model.columnCount(); ++column) {
      texts << model.headerData(column, Qt::Horizontal, role).toString();
    }
    for (int row = 0; row < model.rowCount(); ++row) {
      texts << model.headerData(row, Qt::Vertical, role).toString();
      for (int column = 0; column < model.columnCount(); ++column) {
        texts << model.index(row, column).data(role).toString();
      }
    }
  }
}

void addAccessibleTexts(QAccessibleInterface* node, QSet<QAccessibleInterface*>& seen, QStringList& texts) {
  if (node == nullptr || !node->isValid() || seen.contains(node)) return;
  seen.insert(node);
  for (const QAccessible::Text kind : {QAccessible::Name, QAccessible::Description, QAccessible::Value,
                                       QAccessible::Help, QAccessible::Accelerator}) {
    texts << node->text(kind);
  }
  if (QAccessibleTextInterface* text = node->textInterface()) texts << text->text(0, text->characterCount());
  for (int i = 0; i < node->childCount(); ++i) addAccessibleTexts(node->child(i), seen, texts);
}

/// Every text the window holds for a person or a screen reader to find.
QStringList everyText(QWidget& window) {
  QStringList texts;
  QList<QWidget*> widgets = window.findChildren<QWidget*>();
  widgets.prepend(&window);
  for (QWidget* widget : widgets) {
    texts << widget->windowTitle() << widget->toolTip() << widget->statusTip() << widget->whatsThis()
          << widget->accessibleName() << widget->accessibleDescription();
    if (auto* label = qobject_cast<QLabel*>(widget)) texts << label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) texts << button->text();
    if (auto* edit = qobject_cast<QTextEdit*>(widget)) {
      texts << edit->toPlainText() << edit->toHtml() << edit->placeholderText() << edit->documentTitle();
    }
    if (auto* details = qobject_cast<DetailsView*>(widget)) texts << details->toPlainText();
    if (auto* line = qobject_cast<QLineEdit*>(widget)) texts << line->text() << line->placeholderText();
    if (auto* bar = qobject_cast<QProgressBar*>(widget)) texts << bar->text();
    if (auto* view = qobject_cast<QAbstractItemView*>(widget); view != nullptr && view->model() != nullptr) {
      addModelTexts(*view->model(), texts);
    }
  }
  for (QAction* action : window.findChildren<QAction*>()) {
    texts << action->text() << action->iconText() << action->toolTip() << action->statusTip() << action->whatsThis();
  }
  QSet<QAccessibleInterface*> seen;
  addAccessibleTexts(QAccessible::queryAccessibleInterface(&window), seen, texts);
  texts.removeAll(QString());
  return texts;
}

/// The texts that hold `mark`, for a readable failure.
QStringList holding(const QStringList& texts, const QString& mark) {
  QStringList found;
  for (const QString& text : texts) {
    if (text.contains(mark)) found << text.left(200);
  }
  found.removeDuplicates();
  return found;
}

class RedactionWindow : public fixture::WindowTest {
protected:
  void SetUp() override {
    load({file(QStringLiteral("claims.835"), remittanceWithClaims()),
          file(QStringLiteral("one.835"), remittanceWithOneClaim())});
    ASSERT_EQ(workbench_.status(), "2 file(s) loaded");
    show();
    ASSERT_EQ(table()->model()->rowCount(), 3);
  }

  /// Selects a row as the user would, by clicking its first cell.
  void selectRow(int row) {
    const QRect cell = table()->visualRect(table()->model()->index(row, 0));
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(workbench_.selected(), std::optional<std::int64_t>(row));
    ASSERT_TRUE(details()->toPlainText().contains(QStringLiteral("Claim details")));
  }

  void expectNothingHidden(const char* when) {
    const QStringList texts = everyText(*window_);
    ASSERT_GT(texts.size(), 50) << "the walk found too little to be trusted";
    for (const QString& mark : hiddenMarks) {
      EXPECT_TRUE(holding(texts, mark).isEmpty()) << when << ": " << mark.toStdString() << " in "
                                                  << holding(texts, mark).join(QStringLiteral(" | ")).toStdString();
    }
  }
};

TEST_F(RedactionWindow, HiddenIdentifiersAreNowhereInTheWindow) {
  // Shown, the walk finds each of them on one claim or another.
  QStringList shown = everyText(*window_);
  for (int row = 0; row < 3; ++row) {
    selectRow(row);
    shown << everyText(*window_);
  }
  for (const QString& identifier : shownIdentifiers) {
    EXPECT_FALSE(holding(shown, identifier).isEmpty()) << identifier.toStdString() << " is not shown";
  }

  // Hidden with a claim selected, then with each claim selected in turn.
  click("maskSwitch");
  ASSERT_TRUE(workbench_.masked());
  expectNothingHidden("switched on with the last claim selected");
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    selectRow(row);
    expectNothingHidden("claim selected");
  }
  table()->clearSelection();
  ASSERT_EQ(workbench_.selected(), std::nullopt);
  expectNothingHidden("no claim selected");

  // An import with the switch on shows its claims hidden as well.
  load({file(QStringLiteral("again.835"), remittanceWithOneClaim())});
  ASSERT_EQ(table()->model()->rowCount(), 4);
  selectRow(3);
  expectNothingHidden("after a later import");
}

}  // namespace
