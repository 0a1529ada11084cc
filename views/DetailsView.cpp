#include "views/DetailsView.h"

#include <QAccessible>
#include <QBasicTimer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimerEvent>
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <compare>
#include <cstdint>
#include <unordered_map>
#include <optional>
#include <utility>

#include "views/DetailsAccessible.h"
#include "views/EntryHeights.h"
#include "views/Icons.h"
#include "views/Styles.h"

namespace {

constexpr int itemSpacing = 12;
constexpr int blockLineSpacing = 4;
constexpr int padding = 10;
constexpr int preferredWidth = 295;
constexpr int separatorHeight = 1;
constexpr std::size_t headLines = 2;  // the heading and the summary line
constexpr std::size_t linesPerPayment = 4;  // without the lines of findings
// Layouts kept for entries that left the view, so scrolling back is cheap.
constexpr std::size_t keptLayouts = 2048;
constexpr int autoScrollInterval = 40;

// Text from a file is drawn as text, never read as markup. Line breaks inside
// one element stay inside its item rather than starting another.
QString itemText(const std::string& text) {
  QString result = qText(text);
  for (QChar& c : result) {
    if (c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator) c = QChar::LineSeparator;
  }
  return result;
}

// Offsets for assistive technology are ints; a column longer than that ends early for it.
int clampedInt(std::int64_t value) { return static_cast<int>(std::clamp<std::int64_t>(value, 0, INT_MAX)); }

}  // namespace

/// A place in the column's text: an entry, one of its lines, and a UTF-16
/// offset in that line's text.
struct DetailsView::Position {
  std::size_t entry = 0;
  std::size_t line = 0;
  int offset = 0;

  friend auto operator<=>(const Position&, const Position&) = default;
  friend bool operator==(const Position&, const Position&) = default;
};

struct DetailsView::Column {
  Column() = default;
  // The heights refer back to this one column.
  Column(const Column&) = delete;
  Column& operator=(const Column&) = delete;

  // What is shown: the payments are read from here as they come into view.
  const Remittances* transactions = nullptr;
  const std::vector<PaymentSums>* sums = nullptr;
  const ERAReport::ReviewFindings* findings = nullptr;
  bool masked = false;
  ClaimDetails claim;
  mutable ReconciliationBlocks blocks;
  // The lines of findings in the blocks before each payment's, then in all.
  FindingLines findingLines;

  std::size_t payments() const { return transactions == nullptr ? 0 : transactions->size(); }
  std::size_t entries() const { return 1 + payments() + claim.size(); }
  bool isPayment(std::size_t entry) const { return entry >= 1 && entry <= payments(); }
  const ERAReport::PaymentFindings& findingsOf(std::size_t payment) const {
    static const ERAReport::PaymentFindings none;
    return findings != nullptr && payment < findings->payments.size() ? findings->payments[payment] : none;
  }
  std::size_t findingLinesBeforeBlock(std::size_t payment) const { return findingLines.before(payment); }
  std::size_t linesOf(std::size_t entry) const {
    if (entry == 0) return headLines;
    return isPayment(entry) ? reconciliationBlockLines(findingsOf(entry - 1)) : 1;
  }
  int gapAbove(std::size_t entry) const { return entry == 0 ? 0 : itemSpacing; }

  void countFindingLines() {
    findingLines = findings == nullptr ? FindingLines() : FindingLines(*findings, payments());
  }

  std::vector<DetailItem> items(std::size_t entry) const {
    if (entry == 0) {
      static const ERAReport::ReviewFindings none;
      return reconciliationHeadItems(findings != nullptr ? *findings : none);
    }
    if (isPayment(entry)) {
      const std::size_t payment = entry - 1;
      const bool summed = sums != nullptr && sums->size() == payments();
      std::vector<DetailItem> lines =
          blocks.items(*transactions, payment, masked, findingsOf(payment), summed ? &(*sums)[payment] : nullptr);
      if (claim.paymentPosition() == payment) {
        for (DetailItem& line : lines) line.highlighted = true;
      }
      return lines;
    }
    const std::size_t index = entry - 1 - payments();
    if (index < claim.size()) return {claim.at(index)};
    return {};
  }

  QString lineText(std::size_t entry, std::size_t line) const {
    const std::vector<DetailItem> all = items(entry);
    if (line >= all.size() || all[line].kind == DetailItem::Kind::separator) return {};
    return itemText(all[line].text);
  }

  // Fonts, line heights and icons of the current font and palette.
  std::array<std::array<QFont, 2>, 6> fonts;
  std::array<std::array<int, 2>, 6> lineHeights{};
  const QFont& font(const DetailItem& item) const {
    return fonts[static_cast<std::size_t>(item.style)][item.semibold ? 1 : 0];
  }
  int lineHeight(TextStyle style, bool semibold = false) const {
    return lineHeights[static_cast<std::size_t>(style)][semibold ? 1 : 0];
  }
  qreal symbolSize = 0;
  qreal symbolGap = 0;
  QPixmap checkmark;
  QPixmap exclamation;

  /// Sums the heights the entries before `entry` take before they are laid
  /// out: one line per item, which is exact unless a text wraps.
  std::int64_t estimatedTop(std::size_t entry) const {
    if (entry == 0) return 0;
    const std::int64_t payment = itemSpacing + static_cast<int>(linesPerPayment) * lineHeight(TextStyle::callout) +
                                 static_cast<int>(linesPerPayment - 1) * blockLineSpacing;
    const std::int64_t findingLine = lineHeight(TextStyle::callout) + blockLineSpacing;
    const std::int64_t reconciliation = lineHeight(TextStyle::headline) + blockLineSpacing + lineHeight(TextStyle::body);
    const std::size_t before = std::min(entry - 1, payments());
    const std::int64_t blocksAbove = static_cast<std::int64_t>(before) * payment +
                                     static_cast<std::int64_t>(findingLinesBeforeBlock(before)) * findingLine;
    if (entry <= 1 + payments()) return reconciliation + blocksAbove;
    const std::size_t items = entry - 1 - payments();
    const ClaimDetails::Shapes shapes = claim.shapesBefore(items);
    const std::int64_t body = itemSpacing + lineHeight(TextStyle::body);
    const std::int64_t separator = itemSpacing + separatorHeight;
    const std::int64_t heading = itemSpacing + lineHeight(TextStyle::headline);
    const std::int64_t title = itemSpacing + lineHeight(TextStyle::subheadline, true);
    return reconciliation + blocksAbove + static_cast<std::int64_t>(items) * body +
           static_cast<std::int64_t>(shapes.separators) * (separator - body) +
           static_cast<std::int64_t>(shapes.headings) * (heading - body) +
           static_cast<std::int64_t>(shapes.titles) * (title - body);
  }

  // Layouts of the entries in view and of some that were.
  struct Line {
    DetailItem::Kind kind = DetailItem::Kind::text;
    std::unique_ptr<QTextLayout> layout;
    Symbol symbol = Symbol::none;
    Tint tint = Tint::none;
    qreal top = 0;  // from the entry's first line
    qreal height = 0;
    qreal indent = 0;  // room for the symbol
    qreal firstLineHeight = 0;
  };
  struct Entry {
    std::vector<Line> lines;
    bool highlighted = false;  // the block of the selected claim's payment
  };
  // Each entry's height, the gap above it included.
  EntryHeights heights{[this](std::size_t entry) { return estimatedTop(entry); }};
  std::unordered_map<std::size_t, Entry> laid;
  int width = 0;  // the width the layouts were made for

  /// Lays the entry out at the current width, correcting its height.
  const Entry& lay(std::size_t entry, bool& heightChanged) {
    if (auto found = laid.find(entry); found != laid.end()) return found->second;
    Entry laidOut;
    qreal y = 0;
    std::vector<DetailItem> all = items(entry);
    laidOut.highlighted = !all.empty() && all.front().highlighted;
    for (std::size_t k = 0; k < all.size(); ++k) {
      const DetailItem& item = all[k];
      if (k > 0) y += blockLineSpacing;
      Line line;
      line.kind = item.kind;
      line.top = y;
      if (item.kind == DetailItem::Kind::separator) {
        line.height = separatorHeight;
      } else {
        line.symbol = item.symbol;
        line.tint = item.tint;
        line.indent = item.symbol == Symbol::none ? 0 : symbolSize + symbolGap;
        line.layout = std::make_unique<QTextLayout>(itemText(item.text), font(item));
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        line.layout->setTextOption(option);
        line.layout->setCacheEnabled(true);
        const qreal available = std::max<qreal>(1, width - line.indent);
        qreal height = 0;
        line.layout->beginLayout();
        for (QTextLine textLine = line.layout->createLine(); textLine.isValid();
             textLine = line.layout->createLine()) {
          textLine.setLineWidth(available);
          textLine.setPosition(QPointF(0, height));
          if (height == 0) line.firstLineHeight = textLine.height();
          height += textLine.height();
        }
        line.layout->endLayout();
        line.height = std::max<qreal>(height, lineHeight(item.style, item.semibold));
        if (line.firstLineHeight == 0) line.firstLineHeight = line.height;
      }
      y += line.height;
      laidOut.lines.push_back(std::move(line));
    }
    const int height = gapAbove(entry) + static_cast<int>(std::ceil(y));
    if (heights.at(entry) != height) {
      heights.set(entry, height);
      heightChanged = true;
    }
    return laid.emplace(entry, std::move(laidOut)).first->second;
  }

  /// Drops the layouts far from the entries in view.
  void forgetOutside(std::size_t first, std::size_t last) {
    if (laid.size() <= keptLayouts) return;
    const std::size_t margin = keptLayouts / 4;
    const std::size_t low = first > margin ? first - margin : 0;
    const std::size_t high = last + margin;
    std::erase_if(laid, [&](const auto& entry) { return entry.first < low || entry.first > high; });
  }

  // The selection runs between the anchor and the cursor.
  Position anchor;
  Position cursor;
  bool selecting = false;
  QBasicTimer autoScroll;
  QPoint lastMouse;

  std::pair<Position, Position> selection() const { return std::minmax(anchor, cursor); }

  // Where each entry's text starts in toPlainText(), one "\n" after each
  // line: counted up to an entry only when an offset there is asked for.
  // A new claim keeps the counts of the reconciliation part.
  std::vector<std::int64_t> starts;

  std::int64_t startOf(std::size_t entry) {
    if (starts.empty()) starts.push_back(0);
    while (starts.size() <= entry) {
      std::int64_t next = starts.back();
      for (const DetailItem& item : items(starts.size() - 1)) {
        if (item.kind != DetailItem::Kind::separator) next += itemText(item.text).size() + 1;
      }
      starts.push_back(next);
    }
    return starts[entry];
  }
  /// The length of the whole text: the last line has no "\n" after it.
  std::int64_t count() { return std::max<std::int64_t>(0, startOf(entries()) - 1); }
  void forgetStartsFrom(std::size_t entry) {
    if (starts.size() > entry + 1) starts.resize(entry + 1);
  }

  Position start() const { return {}; }
  Position end() const {
    const std::size_t last = entries() - 1;
    const std::size_t line = linesOf(last) - 1;
    return {last, line, static_cast<int>(lineText(last, line).size())};
  }
  Position nextLine(const Position& p) const {
    if (p.line + 1 < linesOf(p.entry)) return {p.entry, p.line + 1, 0};
    if (p.entry + 1 < entries()) return {p.entry + 1, 0, 0};
    return p;
  }
  Position previousLine(const Position& p) const {
    if (p.line > 0) return {p.entry, p.line - 1, 0};
    if (p.entry > 0) return {p.entry - 1, linesOf(p.entry - 1) - 1, 0};
    return p;
  }
  Position lineEnd(Position p) const {
    p.offset = static_cast<int>(lineText(p.entry, p.line).size());
    return p;
  }

  // Where the keys take the caret. Separators hold no text, so the caret
  // never rests on one.
  bool isSeparator(const Position& p) const {
    const std::vector<DetailItem> all = items(p.entry);
    return p.line < all.size() && all[p.line].kind == DetailItem::Kind::separator;
  }
  // The nearest line past `p` in the direction of `step` that is not a
  // separator, or `p` itself when there is none.
  Position textLine(const Position& p, Position (Column::*step)(const Position&) const) const {
    Position at = (this->*step)(p);
    while (at != p && isSeparator(at)) {
      const Position further = (this->*step)(at);
      if (further == at) return p;
      at = further;
    }
    return at;
  }
  Position textLineBelow(const Position& p) const { return textLine(p, &Column::nextLine); }
  Position textLineAbove(const Position& p) const { return textLine(p, &Column::previousLine); }
  Position charAfter(Position p) const {
    if (p.offset < static_cast<int>(lineText(p.entry, p.line).size())) {
      ++p.offset;
      return p;
    }
    return textLineBelow(p);
  }
  Position charBefore(Position p) const {
    if (p.offset > 0) {
      --p.offset;
      return p;
    }
    const Position above = textLineAbove(p);
    return above == p ? p : lineEnd(above);
  }
  /// The same column on the line below, or the end on the last line.
  Position below(const Position& p) const {
    Position next = textLineBelow(p);
    if (next == p) return end();
    next.offset = std::min(p.offset, static_cast<int>(lineText(next.entry, next.line).size()));
    return next;
  }
  Position above(const Position& p) const {
    Position previous = textLineAbove(p);
    if (previous == p) return start();
    previous.offset = std::min(p.offset, static_cast<int>(lineText(previous.entry, previous.line).size()));
    return previous;
  }
  static bool inWord(const QString& text, int i) { return i >= 0 && i < text.size() && text[i].isLetterOrNumber(); }
  /// The start of the next word, or of the next line at the end of one.
  Position wordAfter(Position p) const {
    const QString text = lineText(p.entry, p.line);
    if (p.offset >= text.size()) return charAfter(p);
    while (inWord(text, p.offset)) ++p.offset;
    while (p.offset < text.size() && !inWord(text, p.offset)) ++p.offset;
    return p;
  }
  /// The start of this or the previous word, or the end of the line above at the start of one.
  Position wordBefore(Position p) const {
    if (p.offset == 0) return charBefore(p);
    const QString text = lineText(p.entry, p.line);
    while (p.offset > 0 && !inWord(text, p.offset - 1)) --p.offset;
    while (inWord(text, p.offset - 1)) --p.offset;
    return p;
  }
};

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
  refreshStyles();
  contentChanged(true);
}

DetailsView::~DetailsView() = default;

QSize DetailsView::sizeHint() const { return {preferredWidth, QAbstractScrollArea::sizeHint().height()}; }

void DetailsView::showItems(const Remittances& transactions, const std::vector<PaymentSums>& sums,
                            const ERAReport::ReviewFindings& findings, bool masked, ClaimDetails claim) {
  d_->transactions = &transactions;
  d_->sums = &sums;
  d_->findings = &findings;
  d_->countFindingLines();
  d_->masked = masked;
  d_->claim = std::move(claim);
  d_->blocks.clear();
  contentChanged(true);
}

void DetailsView::showMasked(bool masked) {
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
  // A hidden column is read afresh when shown, so only a shown one reports.
  if (!QAccessible::isActive() || !isVisible()) return;
  // A claim's part begins at the line break after the reconciliation part.
  const std::int64_t changed = whole ? 0 : std::max<std::int64_t>(0, c.startOf(firstClaimEntry) - 1);
  const QString removed(static_cast<qsizetype>(std::max<std::int64_t>(0, oldCount - changed)), QLatin1Char(' '));
  const QString inserted = textRange(clampedInt(changed), clampedInt(c.count()));
  if (removed.isEmpty() && inserted.isEmpty()) return;
  QAccessibleTextUpdateEvent event(this, clampedInt(changed), removed, inserted);
  QAccessible::updateAccessibility(&event);
}

void DetailsView::relayout() {
  Column& c = *d_;
  // Keeps the entry at the top of the view in place while the heights change.
  const int scrolled = verticalScrollBar()->value();
  const std::size_t anchor = c.heights.find(scrolled - padding);
  const std::int64_t into = scrolled - padding - c.heights.top(anchor);
  c.width = std::max(1, viewport()->width() - 2 * padding);
  c.laid.clear();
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
      c.lineHeights[style][weight] = static_cast<int>(std::ceil(QFontMetricsF(c.fonts[style][weight]).height()));
    }
  }
  const QFont& callout = c.fonts[static_cast<std::size_t>(TextStyle::callout)][0];
  c.symbolSize = QFontMetricsF(callout).height() * 0.95;
  c.symbolGap = QFontMetricsF(callout).horizontalAdvance(QLatin1Char(' '));
  // Painted at least at twice the scale so a move to a sharper screen stays crisp.
  const qreal ratio = std::max<qreal>(2.0, devicePixelRatioF());
  c.checkmark = QPixmap::fromImage(
      symbolImage(Symbol::checkmarkCircle, tintColor(Tint::green, palette()), c.symbolSize, ratio));
  c.exclamation = QPixmap::fromImage(
      symbolImage(Symbol::exclamationmarkCircle, tintColor(Tint::orange, palette()), c.symbolSize, ratio));
  verticalScrollBar()->setSingleStep(c.lineHeight(TextStyle::body));
  relayout();
}

void DetailsView::updateScrollRange() {
  const std::int64_t content = 2 * padding + d_->heights.total();
  const int visible = viewport()->height();
  verticalScrollBar()->setPageStep(visible);
  verticalScrollBar()->setRange(0, static_cast<int>(std::clamp<std::int64_t>(content - visible, 0, INT_MAX)));
}

void DetailsView::layoutVisible() {
  Column& c = *d_;
  if (c.width != std::max(1, viewport()->width() - 2 * padding)) relayout();
  // Laying out can change heights and so the range; a clamped scroll
  // position then shows other entries, so go round until nothing moves.
  for (int round = 0; round < 4; ++round) {
    bool changed = false;
    const int scrolled = verticalScrollBar()->value();
    const std::int64_t bottom = scrolled + viewport()->height();
    std::size_t entry = c.heights.find(scrolled - padding);
    const std::size_t first = entry;
    for (; entry < c.heights.size() && padding + c.heights.top(entry) < bottom; ++entry) c.lay(entry, changed);
    c.forgetOutside(first, entry);
    if (!changed) return;
    const int before = verticalScrollBar()->value();
    const bool atEnd = before == verticalScrollBar()->maximum() && before > 0;
    updateScrollRange();
    // A view scrolled to the end stays at the end.
    if (atEnd) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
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
      painter.setPen(line.tint == Tint::none ? colours.color(QPalette::Text) : tintColor(line.tint, colours));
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
    case QEvent::StyleChange: refreshStyles(); break;
    default: break;
  }
}

DetailsView::Position DetailsView::positionAt(QPoint point) {
  Column& c = *d_;
  const std::int64_t y = static_cast<std::int64_t>(verticalScrollBar()->value()) + point.y() - padding;
  if (y < 0) return c.start();
  if (y >= c.heights.total()) return c.end();
  const std::size_t entry = c.heights.find(y);
  bool changed = false;
  const Column::Entry& laidOut = c.lay(entry, changed);
  if (changed) updateScrollRange();
  const qreal within = static_cast<qreal>(y - c.heights.top(entry) - c.gapAbove(entry));
  if (within < 0) return {entry, 0, 0};
  std::size_t k = 0;
  while (k + 1 < laidOut.lines.size() && laidOut.lines[k + 1].top <= within) ++k;
  const Column::Line& line = laidOut.lines[k];
  if (!line.layout) return {entry, k, 0};
  const qreal lineY = within - line.top;
  QTextLine textLine = line.layout->lineAt(line.layout->lineCount() - 1);
  for (int i = 0; i < line.layout->lineCount(); ++i) {
    const QTextLine candidate = line.layout->lineAt(i);
    if (lineY < candidate.y() + candidate.height()) {
      textLine = candidate;
      break;
    }
  }
  const qreal x = point.x() - padding - line.indent;
  return {entry, k, textLine.xToCursor(x, QTextLine::CursorBetweenCharacters)};
}

QString DetailsView::selectedText() const {
  const auto [from, to] = d_->selection();
  return textBetween(from, to);
}

QString DetailsView::toPlainText() const { return textBetween(d_->start(), d_->end()); }

QString DetailsView::textBetween(const Position& from, const Position& to) const {
  const Column& c = *d_;
  if (from == to) return {};
  QString text;
  bool first = true;
  for (std::size_t entry = from.entry; entry <= to.entry && entry < c.entries(); ++entry) {
    const std::vector<DetailItem> items = c.items(entry);
    for (std::size_t k = 0; k < items.size(); ++k) {
      if (std::pair(entry, k) < std::pair(from.entry, from.line)) continue;
      if (std::pair(entry, k) > std::pair(to.entry, to.line)) break;
      if (items[k].kind == DetailItem::Kind::separator) continue;
      const QString line = itemText(items[k].text);
      const int start = entry == from.entry && k == from.line ? from.offset : 0;
      const int end = entry == to.entry && k == to.line ? to.offset : static_cast<int>(line.size());
      if (!first) text += QLatin1Char('\n');
      first = false;
      text += line.mid(start, std::max(0, end - start));
    }
  }
  text.replace(QChar::LineSeparator, QLatin1Char('\n'));
  return text;
}

void DetailsView::selectAll() {
  d_->anchor = d_->start();
  d_->cursor = d_->end();
  selectionChanged();
}

void DetailsView::copy() const {
  const QString text = selectedText();
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

std::int64_t DetailsView::offsetOf(const Position& position) const {
  Column& c = *d_;
  if (position.entry >= c.entries()) return c.count();
  std::int64_t offset = c.startOf(position.entry);
  const std::vector<DetailItem> items = c.items(position.entry);
  for (std::size_t k = 0; k < items.size() && k <= position.line; ++k) {
    if (items[k].kind == DetailItem::Kind::separator) continue;
    offset += k < position.line ? itemText(items[k].text).size() + 1 : position.offset;
  }
  return std::min(offset, c.count());
}

DetailsView::Position DetailsView::positionOf(std::int64_t offset) const {
  Column& c = *d_;
  offset = std::clamp<std::int64_t>(offset, 0, c.count());
  // The last entry starting at or before `offset`: an entry of separators
  // starts where the next one does, so it is never the one found.
  const auto first = c.starts.begin();
  const auto found = std::upper_bound(first, first + static_cast<std::ptrdiff_t>(c.entries()), offset);
  const std::size_t entry = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, found - first - 1));
  std::int64_t within = offset - c.starts[entry];
  const std::vector<DetailItem> items = c.items(entry);
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (items[k].kind == DetailItem::Kind::separator) continue;
    const std::int64_t length = itemText(items[k].text).size();
    if (within <= length) return {entry, k, static_cast<int>(within)};
    within -= length + 1;
  }
  return c.end();
}

int DetailsView::characterCount() const { return clampedInt(d_->count()); }

QString DetailsView::textRange(int start, int end) const {
  if (end <= start) return {};
  return textBetween(positionOf(start), positionOf(end));
}

std::pair<int, int> DetailsView::lineRange(int offset) const {
  const Position at = positionOf(offset);
  const int start = clampedInt(offsetOf({at.entry, at.line, 0}));
  return {start, start + static_cast<int>(d_->lineText(at.entry, at.line).size())};
}

std::pair<int, int> DetailsView::selectionRange() const {
  const auto [from, to] = d_->selection();
  return {clampedInt(offsetOf(from)), clampedInt(offsetOf(to))};
}

int DetailsView::cursorOffset() const { return clampedInt(offsetOf(d_->cursor)); }

DetailItem DetailsView::lineItem(int offset) const {
  const Position at = positionOf(offset);
  std::vector<DetailItem> items = d_->items(at.entry);
  if (at.line >= items.size()) return {};
  return std::move(items[at.line]);
}

void DetailsView::setSelectionRange(int anchor, int cursor) {
  d_->anchor = positionOf(anchor);
  d_->cursor = positionOf(cursor);
  ensureVisible(d_->cursor);
  selectionChanged();
}

void DetailsView::pageCursor(bool down, bool keepAnchor) {
  // The caret keeps its place in the view while the view moves a page, as in
  // text editors; at either end of the column it goes to that end.
  Column& c = *d_;
  const QRect box = boxOf(c.cursor);
  const QPoint place = box.isEmpty() ? QPoint(padding, padding) : box.center();
  QScrollBar* bar = verticalScrollBar();
  const int before = bar->value();
  bar->triggerAction(down ? QAbstractSlider::SliderPageStepAdd : QAbstractSlider::SliderPageStepSub);
  Position to;
  if (bar->value() == before) {
    to = down ? c.end() : c.start();
  } else {
    layoutVisible();
    to = positionAt(place);
    if (c.isSeparator(to)) to = down ? c.textLineBelow(to) : c.textLineAbove(to);
  }
  c.cursor = to;
  if (!keepAnchor) c.anchor = to;
  selectionChanged();
}

QRect DetailsView::characterRect(int offset) { return boxOf(positionOf(offset)); }

QRect DetailsView::boxOf(const Position& at) {
  Column& c = *d_;
  layoutVisible();
  const std::int64_t entryTop = padding + c.heights.top(at.entry) - verticalScrollBar()->value();
  if (entryTop > viewport()->height() || entryTop + c.heights.at(at.entry) < 0) return {};
  bool changed = false;
  const Column::Entry& laidOut = c.lay(at.entry, changed);
  if (changed) updateScrollRange();
  if (at.line >= laidOut.lines.size() || !laidOut.lines[at.line].layout) return {};
  const Column::Line& line = laidOut.lines[at.line];
  const QTextLine textLine = line.layout->lineForTextPosition(at.offset);
  if (!textLine.isValid()) return {};
  const qreal x = textLine.cursorToX(at.offset);
  const bool lastOnLine = at.offset >= textLine.textStart() + textLine.textLength();
  const qreal width = lastOnLine ? QFontMetricsF(line.layout->font()).averageCharWidth()
                                 : textLine.cursorToX(at.offset + 1) - x;
  const qreal top = static_cast<qreal>(entryTop + c.gapAbove(at.entry)) + line.top + textLine.y();
  return QRectF(padding + line.indent + x, top, std::max<qreal>(1, width), textLine.height()).toAlignedRect();
}

int DetailsView::offsetAt(QPoint point) {
  if (!viewport()->rect().contains(point)) return -1;
  return clampedInt(offsetOf(positionAt(point)));
}

void DetailsView::scrollToOffset(int offset) { ensureVisible(positionOf(offset)); }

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

void DetailsView::selectionChanged() {
  viewport()->update();
  if (!QAccessible::isActive()) return;
  const auto [start, end] = selectionRange();
  const int caret = cursorOffset();
  QAccessibleTextCursorEvent moved(this, caret);
  QAccessible::updateAccessibility(&moved);
  QAccessibleTextSelectionEvent selected(this, start, end);
  selected.setCursorPosition(caret);
  QAccessible::updateAccessibility(&selected);
}

void DetailsView::moveCursor(const Position& to, bool keepAnchor) {
  d_->cursor = to;
  if (!keepAnchor) d_->anchor = to;
  ensureVisible(to);
  selectionChanged();
}

void DetailsView::ensureVisible(const Position& position) {
  const Column& c = *d_;
  if (position.entry >= c.heights.size()) return;
  const std::int64_t top = padding + c.heights.top(position.entry);
  const std::int64_t bottom = top + c.heights.at(position.entry);
  QScrollBar* bar = verticalScrollBar();
  if (top < bar->value()) {
    bar->setValue(static_cast<int>(std::min<std::int64_t>(top, INT_MAX)));
  } else if (bottom > bar->value() + viewport()->height()) {
    bar->setValue(static_cast<int>(std::min<std::int64_t>(bottom - viewport()->height(), INT_MAX)));
  }
}

void DetailsView::selectWordAt(QPoint point) {
  const Position at = positionAt(point);
  const QString text = d_->lineText(at.entry, at.line);
  auto inWord = [&](int i) { return i >= 0 && i < text.size() && text[i].isLetterOrNumber(); };
  int start = at.offset;
  int end = at.offset;
  while (inWord(start - 1)) --start;
  while (inWord(end)) ++end;
  d_->anchor = {at.entry, at.line, start};
  d_->cursor = {at.entry, at.line, end};
  selectionChanged();
}

void DetailsView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  const Position at = positionAt(event->position().toPoint());
  d_->cursor = at;
  if (!(event->modifiers() & Qt::ShiftModifier)) d_->anchor = at;
  d_->selecting = true;
  d_->lastMouse = event->position().toPoint();
  selectionChanged();
  event->accept();
}

void DetailsView::mouseMoveEvent(QMouseEvent* event) {
  if (!d_->selecting) {
    QAbstractScrollArea::mouseMoveEvent(event);
    return;
  }
  d_->lastMouse = event->position().toPoint();
  const bool outside = d_->lastMouse.y() < 0 || d_->lastMouse.y() >= viewport()->height();
  if (outside && !d_->autoScroll.isActive()) d_->autoScroll.start(autoScrollInterval, this);
  if (!outside) d_->autoScroll.stop();
  QPoint inside = d_->lastMouse;
  inside.setY(std::clamp(inside.y(), 0, std::max(0, viewport()->height() - 1)));
  d_->cursor = positionAt(inside);
  selectionChanged();
  event->accept();
}

void DetailsView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !d_->selecting) {
    QAbstractScrollArea::mouseReleaseEvent(event);
    return;
  }
  d_->selecting = false;
  d_->autoScroll.stop();
  // As text views do on X11: the selection is also the primary selection.
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard->supportsSelection() && d_->anchor != d_->cursor) {
    clipboard->setText(selectedText(), QClipboard::Selection);
  }
  event->accept();
}

void DetailsView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mouseDoubleClickEvent(event);
    return;
  }
  selectWordAt(event->position().toPoint());
  event->accept();
}

void DetailsView::timerEvent(QTimerEvent* event) {
  if (event->timerId() != d_->autoScroll.timerId()) {
    QAbstractScrollArea::timerEvent(event);
    return;
  }
  const int y = d_->lastMouse.y();
  const int beyond = y < 0 ? y : y - viewport()->height() + 1;
  QScrollBar* bar = verticalScrollBar();
  bar->setValue(bar->value() + std::clamp(beyond, -4 * bar->singleStep(), 4 * bar->singleStep()));
  QPoint inside = d_->lastMouse;
  inside.setY(std::clamp(y, 0, std::max(0, viewport()->height() - 1)));
  d_->cursor = positionAt(inside);
  selectionChanged();
}

void DetailsView::keyPressEvent(QKeyEvent* event) {
  Column& c = *d_;
  if (event->matches(QKeySequence::Copy)) {
    copy();
  } else if (event->matches(QKeySequence::SelectAll)) {
    selectAll();
  } else if (event->matches(QKeySequence::MoveToNextChar)) {
    moveCursor(c.charAfter(c.cursor), false);
  } else if (event->matches(QKeySequence::MoveToPreviousChar)) {
    moveCursor(c.charBefore(c.cursor), false);
  } else if (event->matches(QKeySequence::SelectNextChar)) {
    moveCursor(c.charAfter(c.cursor), true);
  } else if (event->matches(QKeySequence::SelectPreviousChar)) {
    moveCursor(c.charBefore(c.cursor), true);
  } else if (event->matches(QKeySequence::MoveToNextWord)) {
    moveCursor(c.wordAfter(c.cursor), false);
  } else if (event->matches(QKeySequence::MoveToPreviousWord)) {
    moveCursor(c.wordBefore(c.cursor), false);
  } else if (event->matches(QKeySequence::SelectNextWord)) {
    moveCursor(c.wordAfter(c.cursor), true);
  } else if (event->matches(QKeySequence::SelectPreviousWord)) {
    moveCursor(c.wordBefore(c.cursor), true);
  } else if (event->matches(QKeySequence::MoveToNextLine)) {
    moveCursor(c.below(c.cursor), false);
  } else if (event->matches(QKeySequence::MoveToPreviousLine)) {
    moveCursor(c.above(c.cursor), false);
  } else if (event->matches(QKeySequence::SelectNextLine)) {
    moveCursor(c.below(c.cursor), true);
  } else if (event->matches(QKeySequence::SelectPreviousLine)) {
    moveCursor(c.above(c.cursor), true);
  } else if (event->matches(QKeySequence::MoveToStartOfLine)) {
    moveCursor({c.cursor.entry, c.cursor.line, 0}, false);
  } else if (event->matches(QKeySequence::MoveToEndOfLine)) {
    moveCursor(c.lineEnd(c.cursor), false);
  } else if (event->matches(QKeySequence::SelectStartOfLine)) {
    moveCursor({c.cursor.entry, c.cursor.line, 0}, true);
  } else if (event->matches(QKeySequence::SelectEndOfLine)) {
    moveCursor(c.lineEnd(c.cursor), true);
  } else if (event->matches(QKeySequence::SelectStartOfDocument)) {
    moveCursor(c.start(), true);
  } else if (event->matches(QKeySequence::SelectEndOfDocument)) {
    moveCursor(c.end(), true);
  } else if (event->matches(QKeySequence::MoveToStartOfDocument)) {
    moveCursor(c.start(), false);
    verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
  } else if (event->matches(QKeySequence::MoveToEndOfDocument)) {
    moveCursor(c.end(), false);
    verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
  } else if (event->matches(QKeySequence::MoveToNextPage) || event->matches(QKeySequence::SelectNextPage)) {
    pageCursor(true, event->matches(QKeySequence::SelectNextPage));
  } else if (event->matches(QKeySequence::MoveToPreviousPage) || event->matches(QKeySequence::SelectPreviousPage)) {
    pageCursor(false, event->matches(QKeySequence::SelectPreviousPage));
  } else {
    QAbstractScrollArea::keyPressEvent(event);
    return;
  }
  event->accept();
}

void DetailsView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* copyAction = menu.addAction(QStringLiteral("&Copy"), this, [this] { copy(); });
  copyAction->setEnabled(d_->anchor != d_->cursor);
  menu.addAction(QStringLiteral("Select All"), this, [this] { selectAll(); });
  menu.exec(event->globalPos());
}

void DetailsView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  viewport()->update();  // the caret
}

void DetailsView::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}
