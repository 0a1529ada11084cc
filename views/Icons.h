#pragma once

// The window's few icons, painted with QPainter so that they are sharp at
// any scale and take any tint without image files.

#include <QColor>
#include <QImage>

#include "views/Presentation.h"

/// Paints `symbol` in `color` into a square of `logicalSize` points at `devicePixelRatio`.
QImage symbolImage(Symbol symbol, const QColor& color, qreal logicalSize, qreal devicePixelRatio);
