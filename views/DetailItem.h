#pragma once

// The items the details column draws, and the limit on a text from a file
// that every presentation model keeps to. The reconciliation blocks and the
// claim details both make these, so they stand apart from either.

#include <cstddef>
#include <string>
#include <string_view>

/// The text styles the window uses, relative to the application font.
enum class TextStyle {
  body,
  largeTitle,
  title,  // the empty-state placeholder's title
  headline,
  subheadline,
  callout,
};

/// A colour that carries meaning and is chosen to suit the palette.
enum class Tint { none, green, orange };

/// The icons the window draws itself.
enum class Symbol {
  none,
  checkmarkCircle,
  exclamationmarkCircle,
  exclamationmarkTriangle,
  trayAndArrowDown,
  xmarkCircle,          // a denied claim
  arrowUturnBackward,   // a reversal
};

/// One item of the details column: a line of text or a separator.
struct DetailItem {
  enum class Kind { text, separator };

  Kind kind = Kind::text;
  std::string text;
  TextStyle style = TextStyle::body;
  bool semibold = false;
  Symbol symbol = Symbol::none;  // drawn before the text, in the tint
  Tint tint = Tint::none;
  // A later line of one reconciliation block sits 4 points below the line
  // before it instead of the column's 12.
  bool joinsPrevious = false;
  // A line of the block of the selected claim's payment, drawn marked.
  bool highlighted = false;
  // A line that acts when clicked, or on Enter with the caret on it, drawn
  // as a link: "Show all…" of the adjustments.
  bool link = false;

  friend bool operator==(const DetailItem&, const DetailItem&) = default;
};

/// The most characters of one text from a file that the window draws.
inline constexpr std::size_t displayLimit = 10'000;

/// Returns `text` as the window draws it: whole up to displayLimit characters,
/// else its first displayLimit characters followed by "…". Laying out a text of
/// millions of characters would stall the window; the CSV keeps every text whole.
std::string displayText(std::string_view text);
