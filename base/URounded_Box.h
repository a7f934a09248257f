#pragma once
#include <QColor>
#include <QRect>

class QPainter;

namespace tessora {

// A box with a 1-pixel border and rounded corners, filled with `fill` unless
// that is invalid (a frame only): the edges, corner arcs and antialiasing of
// the toolkit's style-sheet boxes, pixel for pixel.
void Draw_Rounded_Box(QPainter& p, const QRect& rect, const QColor& border, const QColor& fill, qreal radius);

}  // namespace tessora
