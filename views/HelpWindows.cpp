/*
 * Builds the two windows of the Help menu and returns them without showing them. Both start from
 * helpWindow() and end with addCloseButton(), with a single column of content between. The parent
 * owns each window, and closing one only hides it, so a caller may show it again.
 */
#include "views/HelpWindows.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "QuillfenVersion.h"
#include "views/KeyboardShortcuts.h"
#include "views/Presentation.h"
#include "views/Styles.h"

namespace {

QDialog* helpWindow(QWidget* parent, const QString& name, const QString& title) {
  auto* window = new QDialog(parent);
  window->setObjectName(name);
  window->setWindowTitle(title);
  window->setAccessibleName(title);
  window->setModal(false);
  return window;
}

void addCloseButton(QDialog* window, QVBoxLayout* column) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, window);
  // The Close button has the reject role, so pressing it sends rejected and not accepted.
  QObject::connect(buttons, &QDialogButtonBox::rejected, window, &QDialog::reject);
  column->addWidget(buttons);
}

QLabel* selectableLabel(const QString& text, const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  // Set before the text, so that a character such as < is never read as markup.
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setAccessibleName(text);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  return label;
}

}  // namespace

QDialog* makeShortcutsWindow(QWidget* parent) {
  QDialog* window = helpWindow(parent, QStringLiteral("shortcutsWindow"), QStringLiteral("Keyboard Shortcuts"));
  auto* column = new QVBoxLayout(window);
  // The row count comes from the list itself, so an entry added there needs no change here.
  auto* table = new QTableWidget(static_cast<int>(std::size(keyboardShortcuts)), 2, window);
  table->setObjectName(QStringLiteral("shortcutsTable"));
  table->setAccessibleName(QStringLiteral("Keyboard shortcuts"));
  table->setHorizontalHeaderLabels({QStringLiteral("Keys"), QStringLiteral("What they do")});
  table->verticalHeader()->hide();
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Tab leaves the table for the Close button instead of walking through its cells.
  table->setTabKeyNavigation(false);
  table->setWordWrap(true);
  int row = 0;
  for (const KeyboardShortcut& shortcut : keyboardShortcuts) {
    table->setItem(row, 0, new QTableWidgetItem(qText(shortcut.keys)));
    table->setItem(row, 1, new QTableWidgetItem(qText(shortcut.action)));
    ++row;
  }
  const QFontMetrics metrics(window->font());
  table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  table->horizontalHeader()->setStretchLastSection(true);
  // Rows grow with the wrapped text of the second column, which takes the width that the first
  // leaves.
  table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  column->addWidget(table);
  addCloseButton(window, column);
  // Measured in the window's font, so it grows with larger text: at 7 pixels a character and 16 a
  // line it is 770 by 544.
  window->resize(metrics.averageCharWidth() * 110, metrics.height() * 34);
  return window;
}

QDialog* makeAboutWindow(QWidget* parent) {
  QDialog* window = helpWindow(parent, QStringLiteral("aboutWindow"), QStringLiteral("About Quillfen"));
  auto* column = new QVBoxLayout(window);
  QLabel* name = selectableLabel(qText(WindowText::title), "aboutName", window);
  name->setFont(styledFont(window->font(), TextStyle::largeTitle, true));
  column->addWidget(name);
  column->addWidget(selectableLabel(qText(WindowText::subtitle), "aboutSubtitle", window));
  // The two literals are joined by the compiler, so QUILLFEN_VERSION must itself be a string
  // literal.
  column->addWidget(selectableLabel(QStringLiteral("Version " QUILLFEN_VERSION), "aboutVersion", window));
  column->addWidget(selectableLabel(qText(AboutText::copyright), "aboutCopyright", window));
  column->addWidget(selectableLabel(qText(AboutText::licence), "aboutLicence", window));
  addCloseButton(window, column);
  window->setMinimumWidth(QFontMetrics(window->font()).averageCharWidth() * 60);
  return window;
}
