/*
 * Paints each symbol as strokes on one small grid and returns it as a transparent image in a
 * single colour. symbolImage() sets up the scale and the pen, then hands the painter to one
 * drawing function per symbol. Those functions rely on that pen and on an empty brush, and put
 * both back when they change them.
 */
#include "views/Icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <cmath>

namespace {

// Every path is drawn on a 24 × 24 grid and scaled to the requested size.
constexpr qreal grid = 24.0;

// Centred on (12, 12) with a radius of 9, which leaves room inside the grid for the width of the
// line.
void circle(QPainter& painter) { painter.drawEllipse(QRectF(3, 3, 18, 18)); }

void checkmark(QPainter& painter) {
  circle(painter);
  QPainterPath tick;
  tick.moveTo(8, 12.3);
  tick.lineTo(10.8, 15.1);
  tick.lineTo(16.2, 9.2);
  painter.drawPath(tick);
}

void exclamation(QPainter& painter) {
  circle(painter);
  painter.drawLine(QPointF(12, 7.5), QPointF(12, 13));
  // The dot is filled, not stroked, in the pen's colour, which has to be read before the pen is
  // taken away.
  const QColor color = painter.pen().color();
  painter.save();
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawEllipse(QPointF(12, 16.3), 1.15, 1.15);
  painter.restore();
}

// A payment's finding, told apart from a claim's circle by its shape.
void exclamationTriangle(QPainter& painter) {
  QPainterPath triangle;
  triangle.moveTo(12, 3.2);
  triangle.lineTo(21.2, 19.6);
  triangle.lineTo(2.8, 19.6);
  // Closing the path joins the last corner like the other two; a line back to the start would
  // leave two loose ends there.
  triangle.closeSubpath();
  painter.drawPath(triangle);
  painter.drawLine(QPointF(12, 9), QPointF(12, 13.8));
  const QColor color = painter.pen().color();
  painter.save();
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawEllipse(QPointF(12, 16.9), 1.1, 1.1);
  painter.restore();
}

// A denial: the payer's no, a cross where the other marks hold a sign.
void xmark(QPainter& painter) {
  circle(painter);
  painter.drawLine(QPointF(8.8, 8.8), QPointF(15.2, 15.2));
  painter.drawLine(QPointF(15.2, 8.8), QPointF(8.8, 15.2));
}

// A reversal: an arrow that turns back on itself.
void arrowUturn(QPainter& painter) {
  QPainterPath turn(QPointF(19, 19));
  turn.lineTo(19, 12);
  turn.quadTo(19, 7, 14, 7);
  turn.lineTo(5, 7);
  painter.drawPath(turn);
  // The middle point is where the shaft ends, so the head sits on its tip.
  const QPointF head[] = {{9, 3}, {5, 7}, {9, 11}};
  painter.drawPolyline(head, 3);
}

void trayAndArrow(QPainter& painter) {
  // The tray: an open box whose front edge dips where things drop in.
  QPainterPath tray;
  tray.moveTo(3, 13);
  tray.lineTo(3, 19);
  tray.quadTo(3, 21, 5, 21);
  tray.lineTo(19, 21);
  tray.quadTo(21, 21, 21, 19);
  tray.lineTo(21, 13);
  tray.moveTo(3, 14);
  tray.lineTo(8, 14);
  tray.lineTo(9, 16.5);
  tray.lineTo(15, 16.5);
  tray.lineTo(16, 14);
  tray.lineTo(21, 14);
  painter.drawPath(tray);
  QPainterPath arrow;
  arrow.moveTo(12, 2.5);
  arrow.lineTo(12, 12);
  arrow.moveTo(8.5, 8.7);
  arrow.lineTo(12, 12.2);
  arrow.lineTo(15.5, 8.7);
  painter.drawPath(arrow);
}

}  // namespace

QImage symbolImage(Symbol symbol, const QColor& color, qreal logicalSize, qreal devicePixelRatio) {
  const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
  // Rounded up so that nothing is cut off: 13 points at a ratio of 1.25 are 16.25, so 17 pixels. A
  // size of zero still gives one pixel.
  const int pixels = qMax(1, static_cast<int>(std::ceil(logicalSize * ratio)));
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  // From here the painter counts in points, so the scale below needs the logical size only.
  image.setDevicePixelRatio(ratio);
  if (symbol == Symbol::none) return image;

  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(logicalSize / grid, logicalSize / grid);
  // The width is in grid units and shrinks with the icon: 1.8 points at size 24, 0.9 at size 12.
  QPen pen(color, 1.8);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  switch (symbol) {
    case Symbol::none: break;
    case Symbol::checkmarkCircle: checkmark(painter); break;
    case Symbol::exclamationmarkCircle: exclamation(painter); break;
    case Symbol::exclamationmarkTriangle: exclamationTriangle(painter); break;
    case Symbol::trayAndArrowDown: trayAndArrow(painter); break;
    case Symbol::xmarkCircle: xmark(painter); break;
    case Symbol::arrowUturnBackward: arrowUturn(painter); break;
  }
  return image;
}
