/*
 * Turns the column's data into lines that can be measured, drawn and counted. The entry number
 * picks the source: 0 is the head, then come the payments, then the claim's items. Both lay() and
 * startOf() read their lines from items(), so layouts and text offsets agree. Heights begin as
 * estimates, which lay() replaces with measured ones. Layouts and starts are kept between calls
 * and must be dropped when the data behind them changes.
 */
#include "views/DetailsColumn.h"

#include <QFontMetricsF>
#include <QTextOption>
#include <climits>
#include <cmath>

#include "views/Styles.h"

namespace detailsColumn {

// Text from a file is drawn as text, never read as markup. Line breaks inside
// one element stay inside its item rather than starting another.
QString itemText(const std::string& text) {
  QString result = qText(text);
  for (QChar& c : result) {
    // One UTF-16 unit replaces another, so the length, and with it the offsets, stays that of the
    // converted text.
    if (c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator) c = QChar::LineSeparator;
  }
  return result;
}

// Offsets for assistive technology are ints; a column longer than that ends early for it.
int clampedInt(std::int64_t value) { return static_cast<int>(std::clamp<std::int64_t>(value, 0, INT_MAX)); }

}  // namespace detailsColumn

using namespace detailsColumn;

const ERAReport::PaymentFindings& DetailsView::Column::findingsOf(std::size_t payment) const {
  // A shared empty value gives the returned reference a target when there are no findings or fewer
  // of them than payments.
  static const ERAReport::PaymentFindings none;
  return findings != nullptr && payment < findings->payments.size() ? findings->payments[payment] : none;
}

std::size_t DetailsView::Column::linesOf(std::size_t entry) const {
  if (entry == 0) return head.size();
  return isPayment(entry) ? reconciliationBlockLines(findingsOf(entry - 1)) : 1;
}

void DetailsView::Column::countFindingLines() {
  findingLines = findings == nullptr ? FindingLines() : FindingLines(*findings, payments());
}

std::vector<DetailItem> DetailsView::Column::items(std::size_t entry) const {
  if (entry == 0) return head;
  if (isPayment(entry)) {
    const std::size_t payment = entry - 1;
    // Sums are matched to payments by position, so a list of another length is ignored as a whole.
    const bool summed = sums != nullptr && sums->size() == payments();
    std::vector<DetailItem> lines =
        blocks.items(*transactions, payment, masked, findingsOf(payment), summed ? &(*sums)[payment] : nullptr);
    if (claim.paymentPosition() == payment) {
      for (DetailItem& line : lines) line.highlighted = true;
    }
    return lines;
  }
  // With 3 payments, entry 4 is claim item 0. An entry past the last item has no lines.
  const std::size_t index = entry - 1 - payments();
  if (index < claim.size()) return {claim.at(index)};
  return {};
}

QString DetailsView::Column::lineText(std::size_t entry, std::size_t line) const {
  const std::vector<DetailItem> all = items(entry);
  if (line >= all.size() || all[line].kind == DetailItem::Kind::separator) return {};
  return itemText(all[line].text);
}

std::int64_t DetailsView::Column::estimatedHeadHeight() const {
  std::int64_t height = 0;
  for (std::size_t k = 0; k < head.size(); ++k) {
    if (k > 0) height += blockLineSpacing;
    height += lineHeight(head[k].style, head[k].semibold);
  }
  return height;
}

std::int64_t DetailsView::Column::estimatedTop(std::size_t entry) const {
  if (entry == 0) return 0;
  // With a callout line of 16, a block counts 12 + 4 * 16 + 3 * 4 = 88, the gap above it included,
  // and a line of findings adds 20.
  const std::int64_t payment = itemSpacing + static_cast<int>(linesPerPayment) * lineHeight(TextStyle::callout) +
                               static_cast<int>(linesPerPayment - 1) * blockLineSpacing;
  const std::int64_t findingLine = lineHeight(TextStyle::callout) + blockLineSpacing;
  const std::int64_t reconciliation = estimatedHeadHeight();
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
  // Counts all items as body lines, then adds the difference for the other shapes. With a body
  // line of 16 an item counts 28 and a separator 13, so each separator takes off 15.
  return reconciliation + blocksAbove + static_cast<std::int64_t>(items) * body +
         static_cast<std::int64_t>(shapes.separators) * (separator - body) +
         static_cast<std::int64_t>(shapes.headings) * (heading - body) +
         static_cast<std::int64_t>(shapes.titles) * (title - body);
}

const DetailsView::Column::Entry& DetailsView::Column::lay(std::size_t entry, bool& heightChanged) {
  // A kept layout is returned without a check of width, font or text, so it must be gone from laid
  // once one of these changes.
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
      line.link = item.link;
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
  // Rounded up to whole pixels: lines ending at 36.5 give 37, and 49 with the gap of 12.
  const int height = gapAbove(entry) + static_cast<int>(std::ceil(y));
  if (heights.at(entry) != height) {
    heights.set(entry, height);
    // The flag is set but never cleared here, so a caller can pass one flag through several calls.
    heightChanged = true;
  }
  // The reference survives later insertions into the map, but not the removal of this entry, as by
  // forgetOutside().
  return laid.emplace(entry, std::move(laidOut)).first->second;
}

// Does nothing up to 2048 layouts. Beyond that, a view of entries 1000 to 1040 keeps 488 to 1552.
// The measured heights stay in place, so dropping a layout moves nothing.
void DetailsView::Column::forgetOutside(std::size_t first, std::size_t last) {
  if (laid.size() <= keptLayouts) return;
  const std::size_t margin = keptLayouts / 4;
  const std::size_t low = first > margin ? first - margin : 0;
  const std::size_t high = last + margin;
  std::erase_if(laid, [&](const auto& entry) { return entry.first < low || entry.first > high; });
}

// Extends the running sums from the last known entry up to the one asked for. An entry at 0 with
// the lines "ab" and "c" puts the next at 3 + 2 = 5. Passing entries() gives the total that
// count() needs.
std::int64_t DetailsView::Column::startOf(std::size_t entry) {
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
