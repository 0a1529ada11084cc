#pragma once

// The details column: the reconciliation panel and the claim details as one
// scrolling column of selectable text. Only the entries in view are laid out
// and drawn, and a payment's lines are made only when it comes into view, so
// a column of 300,000 payments costs about what a column of three does.

#include <QAbstractScrollArea>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "parser/model/Remittance.h"
#include "views/Presentation.h"

class QPainter;

/// The scrolling, selectable details column.
class DetailsView final : public QAbstractScrollArea {
  Q_OBJECT

public:
  explicit DetailsView(QWidget* parent = nullptr);
  ~DetailsView() final;

  /// Shows the reconciliation of `transactions`, then the claim items. Both
  /// are read as they come into view, so what they refer to must stay alive
  /// and unchanged until the next call. `sums`, when it holds one entry per
  /// payment, gives the payments' sums, which are not summed again;
  /// `findings` holds the checks of every payment; `adjustments` is the
  /// review's table, none when too large to sum, shown under the summary.
  void showItems(const Remittances& transactions, const std::vector<PaymentSums>& sums,
                 const ERAReport::ReviewFindings& findings,
                 const std::optional<ERAReport::AdjustmentsByReason>& adjustments, bool masked, ClaimDetails claim);
  /// Shows the same transactions and claim with identifiers hidden or
  /// shown; neither the payments nor the claim's services are read again.
  void showMasked(bool masked);
  /// Replaces the claim items and keeps the reconciliation part as it is.
  void showClaimItems(ClaimDetails claim);
  /// Scrolls the claim's payment's block (drawn marked) to the top when the
  /// claim's heading shows below it, otherwise the claim items, as far as the
  /// column reaches; does nothing when there are none.
  void scrollToClaim();

  /// Counts the entries: the panel's head, one per payment, one per claim item.
  std::size_t entryCount() const;
  /// Returns what one entry draws: the heading and the summary line, a
  /// payment's lines, else one item.
  std::vector<DetailItem> entryItems(std::size_t entry) const;

  /// Tells whether any text is selected.
  bool hasSelection() const;
  /// Returns the selected text, one line per item; separators and icons add nothing.
  QString selectedText() const;
  /// Returns the whole column's text, as selectedText() would after selectAll().
  QString toPlainText() const;
  /// Selects every text of the column.
  void selectAll();
  /// Puts the selected text on the clipboard.
  void copy() const;

  // The text as offsets into toPlainText(), for assistive technology. The
  // offsets are counted only when first asked for, never on an update.

  /// Counts the characters of toPlainText() without building it.
  int characterCount() const;
  /// Returns toPlainText().mid(start, end - start), reading only those lines.
  QString textRange(int start, int end) const;
  /// Returns where the item holding `offset` starts and ends.
  std::pair<int, int> lineRange(int offset) const;
  /// Returns the selection's start and end, start first; equal when nothing is selected.
  std::pair<int, int> selectionRange() const;
  /// Returns where the caret is.
  int cursorOffset() const;
  /// Returns the item whose line holds `offset`.
  DetailItem lineItem(int offset) const;
  /// Selects from `anchor` to `cursor`, the caret at `cursor`.
  void setSelectionRange(int anchor, int cursor);
  /// Returns the box of the character at `offset` in viewport coordinates; empty when it is out of view.
  QRect characterRect(int offset);
  /// Returns the offset nearest `point` (viewport coordinates), or -1 outside the viewport.
  int offsetAt(QPoint point);
  /// Scrolls the character at `offset` into view.
  void scrollToOffset(int offset);

  QSize sizeHint() const final;

signals:
  /// A link line was clicked, or Enter pressed with the caret on it: "Show
  /// all…" of the adjustments, the only one.
  void linkActivated();

protected:
  void paintEvent(QPaintEvent* event) final;
  void resizeEvent(QResizeEvent* event) final;
  void changeEvent(QEvent* event) final;
  void mousePressEvent(QMouseEvent* event) final;
  void mouseMoveEvent(QMouseEvent* event) final;
  void mouseReleaseEvent(QMouseEvent* event) final;
  void mouseDoubleClickEvent(QMouseEvent* event) final;
  void keyPressEvent(QKeyEvent* event) final;
  void contextMenuEvent(QContextMenuEvent* event) final;
  void timerEvent(QTimerEvent* event) final;
  void focusInEvent(QFocusEvent* event) final;
  void focusOutEvent(QFocusEvent* event) final;

private:
  struct Column;
  struct Position;

  void contentChanged(bool reconciliation);
  /// Tells assistive technology that the text changed from `firstEntry` on
  /// (0: all of it); `oldCount` is the old text's length, when known.
  void announceTextChange(std::size_t firstEntry, std::int64_t oldCount);
  void relayout();
  void refreshStyles();
  void updateScrollRange();
  void layoutVisible();
  void paintMark(QPainter& painter, qreal top, qreal height) const;
  Position positionAt(QPoint point);
  /// Tells whether `point` (viewport coordinates) lies on the text of a link line.
  bool onLink(QPoint point);
  /// Tells whether the line at `at` is a link.
  bool onLinkLine(const Position& at) const;
  QString textBetween(const Position& from, const Position& to) const;
  void moveCursor(const Position& to, bool keepAnchor);
  void pageCursor(bool down, bool keepAnchor);
  QRect boxOf(const Position& at);
  void ensureVisible(const Position& position);
  void selectWordAt(QPoint point);
  void selectionChanged();
  std::int64_t offsetOf(const Position& position) const;
  Position positionOf(std::int64_t offset) const;

  std::unique_ptr<Column> d_;
};
