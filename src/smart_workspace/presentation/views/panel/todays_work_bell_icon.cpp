/*
 * Paints a bell with an optional count badge into a square transparent image. Measures are
 * fractions of the side, so the drawing scales with it. The badge overlaps the dome and is
 * therefore painted last.
 */
#include "smart_workspace/presentation/views/panel/todays_work_bell_icon.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace bell_icon {

QString badge_label(int count) {
  if (count <= 0) return {};
  return count > 9 ? QStringLiteral("9+") : QString::number(count);
}

QString body_color(bool urgent, bool ringing) {
  // Ringing wins over urgent.
  if (ringing) return QStringLiteral("#ffffff");
  return urgent ? QStringLiteral("#d92d20") : QStringLiteral("#7a8794");
}

QImage paint(int count, bool urgent, bool ringing, int side) {
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const double c = side;
  const QColor body(body_color(urgent, ringing));

  // Set left of the middle to leave room for the badge at the right.
  const double centre = 0.42 * c;
  const double dome_top = 0.22 * c;
  const double w = 0.44 * c;
  const double shoulder = 0.64 * c;
  QPainterPath path;
  path.moveTo(centre - w / 2, shoulder);
  path.lineTo(centre - w / 2, dome_top + 0.28 * w);
  // Upper half of the circle inscribed in the w-square at (centre - w/2, dome_top):
  // from its left point over the top to its right point.
  path.lineTo(centre - w / 2, dome_top + w / 2);
  // Qt counts angles counter-clockwise from three o'clock, so 180 is the left point and a sweep of
  // -180 runs clockwise over the top.
  path.arcTo(QRectF(centre - w / 2, dome_top, w, w), 180.0, -180.0);
  path.lineTo(centre + w / 2, shoulder);
  path.lineTo(centre + 0.78 * w, shoulder + 0.08 * c);
  path.lineTo(centre - 0.78 * w, shoulder + 0.08 * c);
  path.closeSubpath();
  p.setBrush(body);
  p.drawPath(path);
  p.drawEllipse(QPointF(centre, dome_top - 0.01 * c), 0.05 * c, 0.05 * c);
  p.drawEllipse(QPointF(centre, shoulder + 0.16 * c), 0.085 * c, 0.085 * c);

  const QString label = badge_label(count);
  if (!label.isEmpty()) {
    const double r = 0.185 * c;
    const double ring = 0.035 * c;
    // The white ring just touches the top and right edges: for side 120, r is 22.2 and ring 4.2,
    // so the centre is (93.6, 26.4).
    const QPointF badge(c - r - ring, r + ring);
    p.setBrush(QColor(QStringLiteral("#ffffff")));
    p.drawEllipse(badge, r + ring, r + ring);
    p.setBrush(QColor(QStringLiteral("#d92d20")));
    p.drawEllipse(badge, r, r);
    QFont font = p.font();
    font.setBold(true);
    // At side 120 a single digit is 27 px high, while "9+" drops to 22 px to fit the disc.
    font.setPixelSize(label.size() == 1 ? int(1.25 * r) : int(r));
    p.setFont(font);
    p.setPen(QColor(QStringLiteral("#ffffff")));
    p.drawText(QRectF(badge.x() - r, badge.y() - r, 2 * r, 2 * r), Qt::AlignCenter, label);
  }
  // Ended before the return, so the painter is no longer active on the image when it is handed
  // out.
  p.end();
  return image;
}

}  // namespace bell_icon
