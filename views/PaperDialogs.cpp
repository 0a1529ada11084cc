/*
 * Asks the questions that come before paper is made, each in a modal dialog that lives on the
 * stack and returns its answer when exec() ends. The first yields a choice and whether to preview,
 * the second shows pages drawn by the caller's function, and the third lets the platform's dialog
 * configure the printer. Handlers hold references to locals and parameters, which is sound because
 * exec() does not return before the dialog has closed. A cancelled dialog gives no answer or
 * false.
 */
#include "views/PaperDialogs.h"

#include <QButtonGroup>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "views/Styles.h"

namespace {

// The label with its mnemonic after the "&" that marks it.
QString withLetter(std::string_view label, qsizetype letter) {
  // The position counts from 0: 21 in "The selected claim's payment" puts the mark before the p of
  // "payment". The positions passed below belong to the present wording of the labels.
  QString text = qText(label);
  text.insert(letter, u'&');
  return text;
}

}  // namespace

std::optional<PaperAnswer> chooseScopeWithDialog(QWidget* parent, bool printing, const PaperChoices& choices) {
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("paperScopeDialog"));
  const QString title = printing ? QStringLiteral("Print") : QStringLiteral("Export PDF");
  dialog.setWindowTitle(title);
  dialog.setAccessibleName(title);
  auto* column = new QVBoxLayout(&dialog);
  auto* prompt = new QLabel(QStringLiteral("What to put on paper:"), &dialog);
  column->addWidget(prompt);

  struct Option {
    PaperChoice choice;
    QString text;
    const char* name;
    bool enabled;
  };
  // The letters S, P and E must stay distinct within the dialog, and from the V of "Preview…", or
  // one key would stand for two controls.
  const Option options[] = {
      {PaperChoice::claim, withLetter(WindowText::paperClaim, 4), "paperClaim", choices.claim},
      {PaperChoice::payment, withLetter(WindowText::paperPayment, 21), "paperPayment", choices.payment},
      {PaperChoice::review, withLetter(WindowText::paperReview, 0), "paperReview", true},
  };
  auto* group = new QButtonGroup(&dialog);
  for (const Option& option : options) {
    auto* button = new QRadioButton(option.text, &dialog);
    button->setObjectName(QLatin1String(option.name));
    button->setAccessibleName(QString(option.text).remove(u'&'));
    button->setEnabled(option.enabled);
    button->setChecked(option.choice == choices.preferred);
    // The enum's value serves as the button's id, so the checked id can be cast straight back to a
    // PaperChoice at the end: payment is stored as 1 and read as 1.
    group->addButton(button, static_cast<int>(option.choice));
    column->addWidget(button);
    // The keys start on the checked choice, so the arrow keys and Enter work at once.
    if (button->isChecked()) button->setFocus(Qt::OtherFocusReason);
  }

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  // Each goes on to a dialog of its own: the print dialog or the save dialog.
  buttons->button(QDialogButtonBox::Ok)->setText(printing ? qText(WindowText::printCommand)
                                                          : QStringLiteral("Export\u2026"));
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("paperGoOn"));
  bool preview = false;
  if (printing) {
    // A button with ActionRole emits neither accepted nor rejected from the box, so it gets a
    // handler of its own. That handler accepts the dialog as Ok does; only the flag tells the two
    // apart.
    QPushButton* previewButton = buttons->addButton(QStringLiteral("Pre&view\u2026"), QDialogButtonBox::ActionRole);
    previewButton->setObjectName(QStringLiteral("paperPreview"));
    QObject::connect(previewButton, &QPushButton::clicked, &dialog, [&dialog, &preview] {
      preview = true;
      dialog.accept();
    });
  }
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  column->addWidget(buttons);

  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // The group is exclusive and one button was checked from the start, so checkedId() is a real
  // choice here and not -1.
  return PaperAnswer{static_cast<PaperChoice>(group->checkedId()), preview};
}

bool previewWithDialog(QPrinter& printer, const std::function<void(QPrinter*)>& paint, QWidget* parent) {
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("printPreviewDialog"));
  dialog.setWindowTitle(QStringLiteral("Print Preview"));
  dialog.setAccessibleName(QStringLiteral("Print Preview"));
  auto* column = new QVBoxLayout(&dialog);
  // The widget does not own the printer, which has to outlive it; page settings are read from it.
  auto* pages = new QPrintPreviewWidget(&printer, &dialog);
  pages->setObjectName(QStringLiteral("printPreview"));
  pages->setAccessibleName(QStringLiteral("Pages"));
  // The widget may ask for its pages more than once, so `paint` has to give the same pages each
  // time it is called.
  QObject::connect(pages, &QPrintPreviewWidget::paintRequested, &dialog, [&paint](QPrinter* device) { paint(device); });
  column->addWidget(pages, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Close, &dialog);
  // Printing itself runs in the background after the print dialog, not from here.
  buttons->button(QDialogButtonBox::Ok)->setText(qText(WindowText::printCommand));
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("previewPrint"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  column->addWidget(buttons);
  dialog.resize(720, 860);
  return dialog.exec() == QDialog::Accepted;
}

bool choosePrinterWithDialog(QPrinter& printer, QWidget* parent) {
  // The dialog writes the user's settings into `printer` itself, so the caller goes on with the
  // same object.
  QPrintDialog dialog(&printer, parent);
  return dialog.exec() == QDialog::Accepted;
}
