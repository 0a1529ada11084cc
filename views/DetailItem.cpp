// The shortening of texts from a file and the line makers of the
// presentation models, kept in one place so every line is cut alike.

#include "views/DetailItem.h"

#include "report/ERAReport.h"
#include "views/DetailLines.h"

std::string displayText(std::string_view text) {
  // At most displayLimit bytes are at most displayLimit characters.
  if (text.size() <= displayLimit) return std::string(text);
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Every byte but a continuation byte (10xxxxxx) starts a character.
    if ((static_cast<unsigned char>(text[i]) & 0xC0u) == 0x80u) continue;
    if (characters == displayLimit) return std::string(text.substr(0, i)) + "\u2026";
    ++characters;
  }
  return std::string(text);
}

namespace detailLines {

// Parts from a file are shortened before they are joined as well, which
// gives the same text without copying a part of millions of characters first.
DetailItem line(std::string text) {
  DetailItem item;
  item.text = text.size() <= displayLimit ? std::move(text) : displayText(text);
  return item;
}

DetailItem separator() {
  DetailItem item;
  item.kind = DetailItem::Kind::separator;
  return item;
}

DetailItem styled(std::string text, TextStyle style, bool semibold) {
  DetailItem item = line(std::move(text));
  item.style = style;
  item.semibold = semibold;
  return item;
}

DetailItem warning(std::string text, TextStyle style, bool icon) {
  DetailItem item = styled(std::move(text), style);
  item.tint = Tint::orange;
  if (icon) item.symbol = Symbol::exclamationmarkCircle;
  return item;
}

std::string dollars(std::int64_t cents) { return "$" + ERAReport::money(cents); }

void appendShown(std::string& out, std::string_view part) {
  if (part.size() <= displayLimit) {
    out += part;
  } else {
    out += displayText(part);
  }
}

}  // namespace detailLines
