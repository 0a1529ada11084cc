#include "views/WindowAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QSplitter>
#include <QSplitterHandle>
#include <QString>

#include "views/ClaimsTableAccessible.h"
#include "views/ClaimsTableView.h"

namespace {

/// A label read as text under a role of its own; its name is its text, so
/// the text a reader announces on a name change is the label's. A label that
/// shows less than its whole text (the status line cut to its lines) carries
/// the whole as its accessible name, and is read as that.
class LabelAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
  LabelAccessible(QLabel* label, QAccessible::Role role) : QAccessibleWidget(label, role) {}

  void* interface_cast(QAccessible::InterfaceType type) final {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QString text(QAccessible::Text kind) const final {
    // An empty line is hidden; its name still says what it is.
    if (kind == QAccessible::Name) return whole().isEmpty() ? label()->accessibleDescription() : whole();
    return QAccessibleWidget::text(kind);
  }

  QAccessible::State state() const final {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.multiLine = label()->wordWrap();
    return state;
  }

  void selection(int, int* startOffset, int* endOffset) const final { *startOffset = *endOffset = 0; }
  int selectionCount() const final { return 0; }
  void addSelection(int, int) final {}
  void removeSelection(int) final {}
  void setSelection(int, int, int) final {}
  int cursorPosition() const final { return 0; }
  void setCursorPosition(int) final {}
  QString text(int startOffset, int endOffset) const final { return whole().mid(startOffset, endOffset - startOffset); }
  int characterCount() const final { return static_cast<int>(whole().size()); }
  QRect characterRect(int) const final { return {}; }
  int offsetAtPoint(const QPoint&) const final { return -1; }
  void scrollToSubstring(int, int) final {}
  QString attributes(int, int* startOffset, int* endOffset) const final {
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
  }

private:
  QLabel* label() const { return static_cast<QLabel*>(widget()); }
  QString whole() const { return label()->accessibleName().isEmpty() ? label()->text() : label()->accessibleName(); }
};

/// A divider of the split view: a separator the pointer drags.
class DividerAccessible final : public QAccessibleWidget {
public:
  explicit DividerAccessible(QSplitterHandle* handle) : QAccessibleWidget(handle, QAccessible::Separator) {}

  QString text(QAccessible::Text kind) const final {
    if (kind == QAccessible::Name) return QStringLiteral("Divider");
    if (kind == QAccessible::Description) return QStringLiteral("Drag to share the width between the claims and the details.");
    return QAccessibleWidget::text(kind);
  }
};

QAccessibleInterface* windowFactory(const QString& key, QObject* object) {
  if (key == QLatin1String("QLabel")) {
    auto* label = qobject_cast<QLabel*>(object);
    if (label == nullptr) return nullptr;
    if (label->objectName() == QLatin1String("status")) return new LabelAccessible(label, QAccessible::StatusBar);
    if (label->objectName() == QLatin1String("title")) return new LabelAccessible(label, QAccessible::Heading);
    return nullptr;
  }
  if (key == QLatin1String("QTableView")) {
    auto* claims = dynamic_cast<ClaimsTableView*>(object);
    return claims != nullptr ? claimsTableAccessible(claims) : nullptr;
  }
  if (key == QLatin1String("QSplitterHandle")) {
    auto* handle = qobject_cast<QSplitterHandle*>(object);
    if (handle != nullptr && handle->splitter() != nullptr &&
        handle->splitter()->objectName() == QLatin1String("splitView")) {
      return new DividerAccessible(handle);
    }
  }
  return nullptr;
}

}  // namespace

void installWindowAccessible() {
  static const bool installed = [] {
    QAccessible::installFactory(&windowFactory);
    return true;
  }();
  static_cast<void>(installed);
}
