/*
 * Lets assistive technology read the details column as a single read-only text with a caret and
 * one selection. Offsets count characters over the whole text, and most requests go straight to
 * the view, with points and rectangles converted between screen and viewport. Searches for words
 * and lines run Qt's standard algorithm on a small excerpt, whose results are then shifted back to
 * offsets in the whole text. The factory has to be installed before the view's accessible object
 * is first asked for, because Qt keeps the object it made.
 */
#include "views/DetailsAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFont>
#include <QString>
#include <algorithm>
#include <tuple>
#include <utility>

#include "views/DetailsView.h"
#include "views/Styles.h"

namespace {

// The window's title is the first level; the column's sections the second,
// a service line's title the third.
int headingLevel(const DetailItem& item) {
  // A level of 0 means no heading, and attributes() then leaves the level out.
  if (item.kind != DetailItem::Kind::text) return 0;
  if (item.style == TextStyle::headline) return 2;
  if (item.style == TextStyle::subheadline && item.semibold) return 3;
  return 0;
}

/// Text over which QAccessibleTextInterface's own boundary search runs: a few
/// lines around an offset, so finding a word or a line never reads the whole column.
class TextWindow final : public QAccessibleTextInterface {
public:
  explicit TextWindow(QString text) : text_(std::move(text)) {}

  // The interface is abstract, so these members need bodies, but the boundary search works from
  // text() and characterCount() alone. The rest give neutral answers.
  void selection(int, int* startOffset, int* endOffset) const final { *startOffset = *endOffset = 0; }
  int selectionCount() const final { return 0; }
  void addSelection(int, int) final {}
  void removeSelection(int) final {}
  void setSelection(int, int, int) final {}
  int cursorPosition() const final { return 0; }
  void setCursorPosition(int) final {}
  // The end offset is exclusive while mid() takes a length: 3 to 7 reads four characters from 3.
  QString text(int startOffset, int endOffset) const final { return text_.mid(startOffset, endOffset - startOffset); }
  int characterCount() const final { return static_cast<int>(text_.size()); }
  QRect characterRect(int) const final { return {}; }
  int offsetAtPoint(const QPoint&) const final { return -1; }
  void scrollToSubstring(int, int) final {}
  QString attributes(int, int* startOffset, int* endOffset) const final {
    *startOffset = *endOffset = 0;
    return {};
  }

private:
  QString text_;
};

class DetailsAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
  // Read-only multi-line text with a caret, as the text edit it replaced was.
  explicit DetailsAccessible(DetailsView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

  void* interface_cast(QAccessible::InterfaceType type) final {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QAccessible::State state() const final {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
  }

  void selection(int selectionIndex, int* startOffset, int* endOffset) const final {
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0) return;
    std::tie(*startOffset, *endOffset) = view()->selectionRange();
  }
  int selectionCount() const final {
    const auto [start, end] = view()->selectionRange();
    // A range without length is just the caret and does not count as a selection.
    return start == end ? 0 : 1;
  }
  // The view holds one selection; another replaces it.
  void addSelection(int startOffset, int endOffset) final { view()->setSelectionRange(startOffset, endOffset); }
  void removeSelection(int selectionIndex) final {
    if (selectionIndex != 0) return;
    // Collapsing the range onto the caret drops the selection without moving the caret.
    const int caret = view()->cursorOffset();
    view()->setSelectionRange(caret, caret);
  }
  void setSelection(int selectionIndex, int startOffset, int endOffset) final {
    if (selectionIndex == 0) view()->setSelectionRange(startOffset, endOffset);
  }

  int cursorPosition() const final { return view()->cursorOffset(); }
  // Moving the caret sets an empty range, so a selection made before is gone afterwards.
  void setCursorPosition(int position) final { view()->setSelectionRange(position, position); }

  QString text(int startOffset, int endOffset) const final { return view()->textRange(startOffset, endOffset); }
  int characterCount() const final { return view()->characterCount(); }

  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                           int* endOffset) const final {
    // The three searches differ only in the interface method passed on. Calling that method
    // directly on this object would fetch the whole column's text for every word or line.
    return around(offset, boundary, startOffset, endOffset, &QAccessibleTextInterface::textBeforeOffset);
  }
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                          int* endOffset) const final {
    return around(offset, boundary, startOffset, endOffset, &QAccessibleTextInterface::textAfterOffset);
  }
  QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                       int* endOffset) const final {
    return around(offset, boundary, startOffset, endOffset, &QAccessibleTextInterface::textAtOffset);
  }

  QRect characterRect(int offset) const final {
    const QRect box = view()->characterRect(offset);
    // An empty box is returned as an empty rectangle before mapping, so it does not turn into a
    // position on the screen.
    if (box.isEmpty()) return {};
    return QRect(view()->viewport()->mapToGlobal(box.topLeft()), box.size());
  }
  int offsetAtPoint(const QPoint& point) const final {
    return view()->offsetAt(view()->viewport()->mapFromGlobal(point));
  }
  void scrollToSubstring(int startIndex, int) final { view()->scrollToOffset(startIndex); }
  /// Each line is one run. Its font is told as the usual text attributes,
  /// and a section title also by its heading level, as a document's heading is.
  QString attributes(int offset, int* startOffset, int* endOffset) const final {
    const int count = characterCount();
    // An offset equal to the count is accepted, as the caret can stand behind the last character.
    if (offset < 0 || offset > count) {
      *startOffset = *endOffset = -1;
      return {};
    }
    const auto [lineStart, lineEnd] = view()->lineRange(offset);
    *startOffset = lineStart;
    *endOffset = std::min(lineEnd + 1, count);  // with its line break
    const DetailItem item = view()->lineItem(offset);
    const QFont font = styledFont(view()->font(), item.style, item.semibold);
    // A 13 point font of weight 400 gives "font-weight:400;font-size:13pt;", and a section title
    // adds "heading-level:2;" to its own.
    QString attributes = QStringLiteral("font-weight:%1;font-size:%2pt;")
                             .arg(static_cast<int>(font.weight()))
                             .arg(font.pointSizeF());
    if (const int level = headingLevel(item); level > 0) attributes += QStringLiteral("heading-level:%1;").arg(level);
    return attributes;
  }

private:
  using Boundary = QString (QAccessibleTextInterface::*)(int, QAccessible::TextBoundaryType, int*, int*) const;

  // The cast holds because the constructor accepts nothing but a DetailsView.
  DetailsView* view() const { return static_cast<DetailsView*>(widget()); }

  /// Runs the standard boundary search over the item at `offset` and the
  /// items either side of it; a whole-text request reads the whole text.
  QString around(int offset, QAccessible::TextBoundaryType boundary, int* startOffset, int* endOffset,
                 Boundary search) const {
    const int count = characterCount();
    // Handled before the offset is checked, since the whole text is the answer whatever the
    // offset.
    if (boundary == QAccessible::NoBoundary) {
      *startOffset = 0;
      *endOffset = count;
      return text(0, count);
    }
    if (offset < 0 || offset > count) {
      *startOffset = *endOffset = -1;
      return {};
    }
    const auto [lineStart, lineEnd] = view()->lineRange(offset);
    // The word or line before or after the offset may lie in a neighbouring line, so one line on
    // each side is included. The character before a line's start is the previous line's break,
    // which leads to that line. With lines at 11 to 20, 21 to 30 and 31 to 40, offset 25 gives the
    // excerpt 11 to 40.
    const int from = lineStart > 0 ? view()->lineRange(lineStart - 1).first : 0;
    const int to = lineEnd < count ? view()->lineRange(lineEnd + 1).second : count;
    const TextWindow window(text(from, to));
    // The search counts from the excerpt's start: offset 25 in an excerpt from 11 is searched as
    // 14, and a word found at 12 to 17 is reported as 23 to 28.
    const QString found = (window.*search)(offset - from, boundary, startOffset, endOffset);
    // Negative offsets mean nothing was found and must stay negative; adding 11 to -1 would make
    // it look like a real position.
    if (*startOffset >= 0) *startOffset += from;
    if (*endOffset >= 0) *endOffset += from;
    return found;
  }
};

// Qt passes a class name as the key. Returning null for other classes leaves them to the other
// factories, and the cast also yields null for an object that is no DetailsView.
QAccessibleInterface* detailsFactory(const QString& key, QObject* object) {
  if (key != QLatin1String("DetailsView")) return nullptr;
  if (auto* view = qobject_cast<DetailsView*>(object)) return new DetailsAccessible(view);
  return nullptr;
}

}  // namespace

void installDetailsAccessible() {
  // The static's initializer runs once, so repeated calls do not add the factory again.
  static const bool installed = [] {
    QAccessible::installFactory(&detailsFactory);
    return true;
  }();
  static_cast<void>(installed);
}
