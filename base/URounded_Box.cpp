#include "base/URounded_Box.h"

#include <QPainter>
#include <QPainterPath>

namespace tessora {

void Draw_Rounded_Box(QPainter& p, const QRect& rect, const QColor& border, const QColor& fill, qreal radius) {
  const QRectF R(rect);
  const qreal r = radius, d = 2 * r - 1;  // corner arcs run through the middle of the border pixels
  const qreal left = R.left() + 0.5, top = R.top() + 0.5, right = R.right() - 0.5, bottom = R.bottom() - 0.5;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  if (fill.isValid()) {
    QPainterPath path;
    path.moveTo(R.left() + r, top);
    path.lineTo(R.right() - r, top);
    path.arcTo(right - d, top, d, d, 90, -90);
    path.lineTo(right, R.bottom() - r);
    path.arcTo(right - d, bottom - d, d, d, 0, -90);
    path.lineTo(R.left() + r, bottom);
    path.arcTo(left, bottom - d, d, d, 270, -90);
    path.lineTo(left, R.top() + r);
    path.arcTo(left, top, d, d, 180, -90);
    path.closeSubpath();
    p.fillPath(path, fill);
  }
  // Each edge a filled strip between the corners, each corner two 45-degree
  // arcs; bottom, right, left, top, in that order (the antialiased pixels
  // where arcs meet depend on it).
  QPen pen(border, 1);
  pen.setCapStyle(Qt::SquareCap);
  const QRectF top_left(left, top, d, d), top_right(right - d, top, d, d), bottom_left(left, bottom - d, d, d),
      bottom_right(right - d, bottom - d, d, d);
  auto edge = [&](const QPointF& a, const QPointF& b) {
    p.setPen(Qt::NoPen);
    p.setBrush(border);
    p.drawRect(QRectF(a, b));
    p.setBrush(Qt::NoBrush);
    p.setPen(pen);
  };
  edge(QPointF(R.left() + r, R.bottom() - 1), QPointF(R.right() - r, R.bottom()));
  p.drawArc(bottom_left, -90 * 16, -45 * 16);
  p.drawArc(bottom_right, -90 * 16, 45 * 16);
  edge(QPointF(R.right() - 1, R.top() + r), QPointF(R.right(), R.bottom() - r));
  p.drawArc(top_right, 45 * 16, -45 * 16);
  p.drawArc(bottom_right, 315 * 16, 45 * 16);
  edge(QPointF(R.left(), R.top() + r), QPointF(R.left() + 1, R.bottom() - r));
  p.drawArc(top_left, 135 * 16, 45 * 16);
  p.drawArc(bottom_left, 180 * 16, 45 * 16);
  edge(QPointF(R.left() + r, R.top()), QPointF(R.right() - r, R.top() + 1));
  p.drawArc(top_left, 135 * 16, -45 * 16);
  p.drawArc(top_right, 45 * 16, 45 * 16);
  p.restore();
}

}  // namespace tessora
