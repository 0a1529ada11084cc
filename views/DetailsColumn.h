#pragma once

// The details column's state, shared by the files of DetailsView: what it
// shows, the layouts of the entries in view, the caret and the selection,
// and where each entry's text starts. Private to the view: DetailsView.cpp
// lays out and paints, DetailsCaret.cpp moves the caret and selects,
// DetailsText.cpp answers assistive technology in offsets of the text.

#include <QBasicTimer>
#include <QFont>
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QTextLayout>
#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "views/DetailsView.h"
#include "views/EntryHeights.h"

namespace detailsColumn {

inline constexpr int itemSpacing = 12;
inline constexpr int blockLineSpacing = 4;
inline constexpr int padding = 10;
inline constexpr int preferredWidth = 295;
inline constexpr int separatorHeight = 1;
inline constexpr std::size_t linesPerPayment = 4;  // without the lines of findings
// Layouts kept for entries that left the view, so scrolling back is cheap.
inline constexpr std::size_t keptLayouts = 2048;
inline constexpr int autoScrollInterval = 40;

/// Returns the text of an item as drawn: as text, never read as markup, with
/// line breaks inside one element kept inside its item.
QString itemText(const std::string& text);

/// Clamps an offset to an int: offsets for assistive technology are ints,
/// and a column longer than that ends early for it.
int clampedInt(std::int64_t value);

}  // namespace detailsColumn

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
  // The panel's head, the adjustments' section with it: made once per
  // review from the findings' counts and the adjustments' table.
  std::vector<DetailItem> head = reconciliationHeadItems(ERAReport::ReviewFindings{});
  bool masked = false;
  ClaimDetails claim;
  mutable ReconciliationBlocks blocks;
  // The lines of findings in the blocks before each payment's, then in all.
  FindingLines findingLines;

  std::size_t payments() const { return transactions == nullptr ? 0 : transactions->size(); }
  std::size_t entries() const { return 1 + payments() + claim.size(); }
  bool isPayment(std::size_t entry) const { return entry >= 1 && entry <= payments(); }
  const ERAReport::PaymentFindings& findingsOf(std::size_t payment) const;
  std::size_t findingLinesBeforeBlock(std::size_t payment) const { return findingLines.before(payment); }
  std::size_t linesOf(std::size_t entry) const;
  int gapAbove(std::size_t entry) const { return entry == 0 ? 0 : detailsColumn::itemSpacing; }
  /// The head's height before it is laid out: one line per item.
  std::int64_t estimatedHeadHeight() const;
  void countFindingLines();

  /// Returns what one entry draws: the panel's head, a payment's lines, else one claim item.
  std::vector<DetailItem> items(std::size_t entry) const;
  /// Returns the text of one line; a separator has none.
  QString lineText(std::size_t entry, std::size_t line) const;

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
  std::int64_t estimatedTop(std::size_t entry) const;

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
    bool link = false;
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
  const Entry& lay(std::size_t entry, bool& heightChanged);
  /// Drops the layouts far from the entries in view.
  void forgetOutside(std::size_t first, std::size_t last);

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

  std::int64_t startOf(std::size_t entry);
  /// The length of the whole text: the last line has no "\n" after it.
  std::int64_t count() { return std::max<std::int64_t>(0, startOf(entries()) - 1); }
  void forgetStartsFrom(std::size_t entry) {
    if (starts.size() > entry + 1) starts.resize(entry + 1);
  }

  // Where the keys take the caret. Separators hold no text, so the caret
  // never rests on one.
  Position start() const { return {}; }
  Position end() const;
  Position nextLine(const Position& p) const;
  Position previousLine(const Position& p) const;
  Position lineEnd(Position p) const;
  bool isSeparator(const Position& p) const;
  /// The nearest line past `p` in the direction of `step` that is not a
  /// separator, or `p` itself when there is none.
  Position textLine(const Position& p, Position (Column::*step)(const Position&) const) const;
  Position textLineBelow(const Position& p) const { return textLine(p, &Column::nextLine); }
  Position textLineAbove(const Position& p) const { return textLine(p, &Column::previousLine); }
  Position charAfter(Position p) const;
  Position charBefore(Position p) const;
  /// The same column on the line below, or the end on the last line.
  Position below(const Position& p) const;
  Position above(const Position& p) const;
  /// The start of the next word, or of the next line at the end of one.
  Position wordAfter(Position p) const;
  /// The start of this or the previous word, or the end of the line above at the start of one.
  Position wordBefore(Position p) const;
};
