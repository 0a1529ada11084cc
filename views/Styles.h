#pragma once

// Fonts and colours of the window's text styles. Fonts are scaled from the
// application font, so a larger font or a 200 % screen scales everything.

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <string_view>

#include "views/Presentation.h"

class QLabel;

/// Returns `base` scaled and weighted for `style`; headline and title are always semibold.
QFont styledFont(const QFont& base, TextStyle style, bool semibold = false);

/// Returns the palette's dimmed colour for secondary labels.
QColor secondaryColor(const QPalette& palette);

/// Returns the tint's colour, darker on a light palette and lighter on a dark one.
QColor tintColor(Tint tint, const QPalette& palette);

/// Tells whether the palette draws dark backgrounds.
bool isDark(const QPalette& palette);

/// Converts UTF-8 text to a QString.
inline QString qText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
