#include "views/DetailsView.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

#include "views/DetailsAccessible.h"
#include "views/DetailsColumn.h"
#include "views/Icons.h"
#include "views/Styles.h"

using namespace detailsColumn;

DetailsView::DetailsView(QWidget* parent) : QAbstractScrollArea(parent), d_(std::make_unique<Column>()) {
  installDetailsAccessible();
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  verticalScrollBar()->setAccessibleName(QStringLiteral("Details scroll bar"));
  horizontalScrollBar()->setAccessibleName(QStringLiteral("Details horizontal scroll bar"));
  viewport()->setCursor(Qt::IBeamCursor);
  // Drops go to the window, which takes files anywhere.
  setAcceptDrops(false);
  viewport()->setAcceptDrops(false);
  // Comes before contentChanged(), whose height estimates need the line heights set here.
  refreshStyles();
  contentChanged(true);
}

// Defined here because the unique_ptr can delete a Column only where that type is complete.
DetailsView::~DetailsView() = default;

QSize DetailsView::sizeHint() const { return {preferredWidth, QAbstractScrollArea::sizeHint().height()}; }

void DetailsView::showItems(const Remittances& transactions, const std::vector<PaymentSums>& sums,
                            const ERAReport::ReviewFindings& findings,
                            const std::optional<ERAReport::AdjustmentsByReason>& adjustments, bool masked,
                            ClaimDetails claim) {
  d_->transactions = &transactions;
  d_->sums = &sums;
  d_->findings = &findings;
  d_->head = reconciliationHeadItems(findings, adjustments);
  d_->countFindingLines();
  d_->masked = masked;
  d_->claim = std::move(claim);
  d_->blocks.clear();
  contentChanged(true);
}

void DetailsView::showMasked(bool masked) {
  // The payments read this flag as their lines are built, while the claim has to be replaced by a
  // copy with the flag set. Masking can change text in both parts, so the whole column is reset.
  d_->masked = masked;
  d_->claim = d_->claim.withMasked(masked);
  contentChanged(true);
}

void DetailsView::showClaimItems(ClaimDetails claim) {
  // The block of the claim's payment is drawn marked: the old one and the new one are laid out again.
  for (const std::optional<std::size_t> payment : {d_->claim.paymentPosition(), claim.paymentPosition()}) {
    if (payment) d_->laid.erase(1 + *payment);
  }
  d_->claim = std::move(claim);
  contentChanged(false);
}

std::size_t DetailsView::entryCount() const { return d_->entries(); }

std::vector<DetailItem> DetailsView::entryItems(std::size_t entry) const { return d_->items(entry); }

void DetailsView::contentChanged(bool reconciliation) {
  Column& c = *d_;
  c.anchor = c.cursor = Position{};
  c.selecting = false;
  c.autoScroll.stop();
  const int scrolled = verticalScrollBar()->value();
  const std::size_t firstClaimEntry = 1 + c.payments();
  // The old text is gone; as text widgets do, its length stands for it, when known.
  const bool oldCounted = c.starts.size() == c.heights.size() + 1;
  const std::int64_t oldCount = oldCounted ? std::max<std::int64_t>(0, c.starts.back() - 1) : 0;
  const bool whole = reconciliation || c.heights.size() < firstClaimEntry;
  if (whole) {
    c.laid.clear();
    c.heights.reset(c.entries());
    c.starts.clear();
  } else {
    std::erase_if(c.laid, [&](const auto& entry) { return entry.first >= firstClaimEntry; });
    c.heights.resetFrom(firstClaimEntry, c.entries());
    c.forgetStartsFrom(firstClaimEntry);
  }
  updateScrollRange();
  verticalScrollBar()->setValue(scrolled);
  viewport()->update();
  announceTextChange(whole ? 0 : firstClaimEntry, oldCount);
}

void DetailsView::relayout() {
  Column& c = *d_;
  // Keeps the entry at the top of the view in place while the heights change.
  const int scrolled = verticalScrollBar()->value();
  const std::size_t anchor = c.heights.find(scrolled - padding);
  // Distance of the view's top into that entry. Scrolled to 500 with the entry at 470, it is 500 -
  // 10 - 470 = 20; if the entry moves to 610, the view is restored to 10 + 610 + 20 = 640.
  const std::int64_t into = scrolled - padding - c.heights.top(anchor);
  c.width = std::max(1, viewport()->width() - 2 * padding);
  c.laid.clear();
  // All heights return to estimates, since wrapping at the old width or font says nothing about
  // the new one. They are corrected again as entries come into view.
  c.heights.reset(c.entries());
  updateScrollRange();
  // `into` is negative within the padding above the first entry.
  const std::int64_t restored =
      padding + c.heights.top(anchor) + std::clamp<std::int64_t>(into, -padding, c.heights.at(anchor));
  verticalScrollBar()->setValue(static_cast<int>(std::clamp<std::int64_t>(restored, 0, INT_MAX)));
  viewport()->update();
}

void DetailsView::refreshStyles() {
  Column& c = *d_;
  for (std::size_t style = 0; style < c.fonts.size(); ++style) {
    for (std::size_t weight = 0; weight < 2; ++weight) {
      c.fonts[style][weight] = styledFont(font(), static_cast<TextStyle>(style), weight == 1);
      // Rounded up so that estimates stay whole numbers, like the heights they are compared with.
      c.lineHeights[style][weight] = static_cast<int>(std::ceil(QFontMetricsF(c.fonts[style][weight]).height()));
    }
  }
  const QFont& callout = c.fonts[static_cast<std::size_t>(TextStyle::callout)][0];
  c.symbolSize = QFontMetricsF(callout).height() * 0.95;
  c.symbolGap = QFontMetricsF(callout).horizontalAdvance(QLatin1Char(' '));
  // Painted at least at twice the scale so a move to a sharper screen stays crisp.
  const qreal ratio = std::max<qreal>(2.0, devicePixelRatioF());
  // The tint is painted into the pixmap, so a palette change has to come through here as well as a
  // font change.
  c.checkmark = QPixmap::fromImage(
      symbolImage(Symbol::checkmarkCircle, tintColor(Tint::green, palette()), c.symbolSize, ratio));
  c.exclamation = QPixmap::fromImage(
      symbolImage(Symbol::exclamationmarkCircle, tintColor(Tint::orange, palette()), c.symbolSize, ratio));
  verticalScrollBar()->setSingleStep(c.lineHeight(TextStyle::body));
  // Comes last because it estimates heights from the line heights set above.
  relayout();
}

void DetailsView::updateScrollRange() {
  // Padding counts above and below. Entries of 1000 in all and a view of 300 give a range of 0 to
  // 720; content that fits gives 0 to 0, and the upper end is capped at what an int holds.
  const std::int64_t content = 2 * padding + d_->heights.total();
  const int visible = viewport()->height();
  verticalScrollBar()->setPageStep(visible);
  verticalScrollBar()->setRange(0, static_cast<int>(std::clamp<std::int64_t>(content - visible, 0, INT_MAX)));
}

void DetailsView::layoutVisible() {
  Column& c = *d_;
  // Catches a width that changed since the last layout, before any entry is laid out at the old
  // one.
  if (c.width != std::max(1, viewport()->width() - 2 * padding)) relayout();
  // Laying out can change heights and so the range; a clamped scroll
  // position then shows other entries, so go round until nothing moves.
  for (int round = 0; round < 4; ++round) {
    // Starts afresh in each round, so a round that corrects no height ends the loop. The limit on
    // rounds bounds the work even if positions keep shifting.
    bool changed = false;
    const int scrolled = verticalScrollBar()->value();
    const std::int64_t bottom = scrolled + viewport()->height();
    std::size_t entry = c.heights.find(scrolled - padding);
    const std::size_t first = entry;
    // The entry's top is asked for again each time, because laying out the one above may have
    // moved it. If entries turn out shorter than estimated, the loop goes on until the view is
    // filled.
    for (; entry < c.heights.size() && padding + c.heights.top(entry) < bottom; ++entry) c.lay(entry, changed);
    c.forgetOutside(first, entry);
    if (!changed) return;
    const int before = verticalScrollBar()->value();
    // Tested against the old range, before the update below changes the maximum. A column at 0
    // does not count as being at its end, even when it is too short to scroll.
    const bool atEnd = before == verticalScrollBar()->maximum() && before > 0;
    updateScrollRange();
    // A view scrolled to the end stays at the end.
    if (atEnd) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    // The entries were walked with corrected heights from this same position, so the view is
    // already covered.
    if (verticalScrollBar()->value() == before) return;
  }
}

void DetailsView::paintEvent(QPaintEvent* event) {
  layoutVisible();
  Column& c = *d_;
  QPainter painter(viewport());
  const QRect exposed = event->rect();
  const int scrolled = verticalScrollBar()->value();
  const auto [from, to] = c.selection();
  const bool hasSelection = from != to;
  const QPalette colours = palette();
  const QColor rule = colours.color(QPalette::Mid);

  bool changed = false;
  for (std::size_t entry = c.heights.find(scrolled - padding + exposed.top()); entry < c.heights.size(); ++entry) {
    const qreal entryTop = static_cast<qreal>(padding + c.heights.top(entry) - scrolled);
    if (entryTop > exposed.bottom()) break;
    const Column::Entry& laidOut = c.lay(entry, changed);
    const qreal contentTop = entryTop + c.gapAbove(entry);
    if (laidOut.highlighted) paintMark(painter, contentTop, c.heights.at(entry) - c.gapAbove(entry));
    for (std::size_t k = 0; k < laidOut.lines.size(); ++k) {
      const Column::Line& line = laidOut.lines[k];
      const qreal y = contentTop + line.top;
      if (y > exposed.bottom() || y + line.height < exposed.top()) continue;
      if (line.kind == DetailItem::Kind::separator) {
        painter.fillRect(QRectF(padding, y, c.width, separatorHeight), rule);
        continue;
      }
      if (line.symbol != Symbol::none) {
        const QPixmap& icon = line.symbol == Symbol::checkmarkCircle ? c.checkmark : c.exclamation;
        painter.drawPixmap(QPointF(padding, y + (line.firstLineHeight - c.symbolSize) / 2), icon);
      }
      if (line.link) {
        painter.setPen(colours.color(QPalette::Link));
      } else {
        painter.setPen(line.tint == Tint::none ? colours.color(QPalette::Text) : tintColor(line.tint, colours));
      }
      QList<QTextLayout::FormatRange> selections;
      if (hasSelection && std::pair(entry, k) >= std::pair(from.entry, from.line) &&
          std::pair(entry, k) <= std::pair(to.entry, to.line)) {
        const int length = static_cast<int>(line.layout->text().size());
        const int start = entry == from.entry && k == from.line ? from.offset : 0;
        const int end = entry == to.entry && k == to.line ? to.offset : length;
        QTextLayout::FormatRange range;
        range.start = start;
        range.length = end - start;
        range.format.setBackground(colours.brush(QPalette::Highlight));
        range.format.setForeground(colours.brush(QPalette::HighlightedText));
        if (range.length > 0) selections.push_back(range);
      }
      const QPointF origin(padding + line.indent, y);
      line.layout->draw(&painter, origin, selections);
      if (hasFocus() && c.cursor.entry == entry && c.cursor.line == k) {
        line.layout->drawCursor(&painter, origin, c.cursor.offset);
      }
    }
  }
  if (changed) updateScrollRange();
}

void DetailsView::paintMark(QPainter& painter, qreal top, qreal height) const {
  // A band of the selection's colour, faint, behind the whole block, and a
  // bar of it at its left edge, in the padding.
  const QColor accent = palette().color(QPalette::Highlight);
  QColor band = accent;
  band.setAlpha(40);
  const qreal margin = blockLineSpacing;
  const QRectF area(padding - 2 * margin, top - margin, d_->width + 3 * margin, height + 2 * margin);
  painter.fillRect(area, band);
  painter.fillRect(QRectF(area.left(), area.top(), margin - 1, area.height()), accent);
}

void DetailsView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // A change of height alone leaves the wrapping as it is, so the layouts are kept and just the
  // range is updated.
  if (d_->width != std::max(1, viewport()->width() - 2 * padding)) {
    relayout();
  } else {
    updateScrollRange();
  }
}

void DetailsView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    // Fonts, line heights and tinted symbols derive from all three, so they share one refresh,
    // which ends in a new layout.
    case QEvent::StyleChange: refreshStyles(); break;
    default: break;
  }
}

void DetailsView::scrollToClaim() {
  Column& c = *d_;
  const std::size_t first = 1 + c.payments();
  if (c.claim.size() == 0 || first >= c.heights.size()) return;
  if (c.width != std::max(1, viewport()->width() - 2 * padding)) relayout();
  // What fills the view from the claim's payment down to the claim's heading
  // is laid out now, so that its real heights, not estimates, decide where
  // the column goes and how far it can scroll.
  const std::size_t block = 1 + c.claim.paymentPosition().value_or(c.payments() - 1);
  const std::int64_t top = c.heights.top(first) + c.gapAbove(first);
  const std::int64_t view = viewport()->height();
  bool changed = false;
  const std::size_t heading = std::min(first + 2, c.heights.size());  // the separator and "Claim details"
  if (c.heights.top(first) - c.heights.top(block) < view) {
    for (std::size_t entry = block; entry < heading; ++entry) c.lay(entry, changed);
  }
  const std::int64_t blockTop = c.heights.top(block) + c.gapAbove(block) - blockLineSpacing;
  // The block of the claim's payment goes to the top when the claim's heading
  // still shows below it; otherwise the claim's first item goes where the
  // column's first item sits, as the block is too far above it to share the view.
  const bool both = c.heights.top(heading) - blockTop <= view;
  const std::int64_t target = both ? std::max<std::int64_t>(0, blockTop) : top;
  for (std::size_t entry = c.heights.find(target);
       entry < c.heights.size() && c.heights.top(entry) < target + view; ++entry) {
    c.lay(entry, changed);
  }
  if (changed) updateScrollRange();
  verticalScrollBar()->setValue(static_cast<int>(std::min<std::int64_t>(target, INT_MAX)));
}
