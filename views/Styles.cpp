#include "views/Styles.h"

namespace {

// Sizes relative to the body text, after the usual desktop type ramp
// (body 13, large title 26, title 17, subheadline 11, callout 12).
double scaleOf(TextStyle style) {
  switch (style) {
    case TextStyle::body: return 1.0;
    case TextStyle::largeTitle: return 2.0;
    case TextStyle::title: return 17.0 / 13.0;
    case TextStyle::headline: return 1.0;
    case TextStyle::subheadline: return 11.0 / 13.0;
    case TextStyle::callout: return 12.0 / 13.0;
  }
  return 1.0;
}

}  // namespace

QFont styledFont(const QFont& base, TextStyle style, bool semibold) {
  QFont font = base;
  const double scale = scaleOf(style);
  if (font.pointSizeF() > 0) {
    font.setPointSizeF(font.pointSizeF() * scale);
  } else if (font.pixelSize() > 0) {
    font.setPixelSize(qMax(1, qRound(font.pixelSize() * scale)));
  }
  if (semibold || style == TextStyle::headline || style == TextStyle::title) font.setWeight(QFont::DemiBold);
  return font;
}

bool isDark(const QPalette& palette) {
  // The tinted texts sit on the Base colour (the details column).
  return palette.color(QPalette::Base).lightness() < 128;
}

QColor secondaryColor(const QPalette& palette) {
  QColor color = palette.color(QPalette::PlaceholderText);
  if (!color.isValid() || color == palette.color(QPalette::WindowText)) {
    color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.6f);
  }
  return color;
}

QColor tintColor(Tint tint, const QPalette& palette) {
  const bool dark = isDark(palette);
  switch (tint) {
    case Tint::none: return palette.color(QPalette::Text);
    // Both pairs keep at least 4.5:1 contrast on white and on near-black.
    case Tint::green: return dark ? QColor(0x4a, 0xc2, 0x6b) : QColor(0x1a, 0x7f, 0x37);
    case Tint::orange: return dark ? QColor(0xf5, 0x9e, 0x4c) : QColor(0xb0, 0x52, 0x00);
  }
  return palette.color(QPalette::Text);
}
