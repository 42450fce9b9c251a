/*
 * Paints toolbar icons in code. A builder turns its colour name into a QColor and hands a paint
 * routine to _icon, which has _pixmap run it on a transparent double-density pixmap. Each routine
 * first scales the painter to the 24-unit grid, then draws back to front, so later shapes cover
 * earlier ones. The painter's pen and brush persist between calls, which is why the routines keep
 * resetting them. Callers reach a builder by its key through the table near the end; the
 * signatures icon alone tries an image file before its drawing.
 */
#include "core/ui/toolbar_icons.h"

#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "platform/paths.h"

namespace toolbar_icons {

namespace {

// Every drawing below is given on a 24 x 24 grid, origin top left.
void to_grid(QPainter& p, qreal size) { p.scale(size / 24.0, size / 24.0); }

void round_rect(QPainter& p, qreal x, qreal y, qreal w, qreal h, qreal r) {
  p.drawRoundedRect(QRectF(x, y, w, h), r, r);
}

void circle(QPainter& p, qreal cx, qreal cy, qreal r) { p.drawEllipse(QPointF(cx, cy), r, r); }

void line(QPainter& p, qreal x1, qreal y1, qreal x2, qreal y2) {
  p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

// Draws an open line: the last point is not joined to the first and nothing is filled.
void polyline(QPainter& p, std::initializer_list<QPointF> points) {
  p.drawPolyline(points.begin(), static_cast<int>(points.size()));
}

// Takes a colour name, where _soft takes a ready QColor; both replace the alpha.
QColor with_alpha(const char* name, int alpha) {
  QColor c(QString::fromLatin1(name));
  c.setAlpha(alpha);
  return c;
}

// The page, its folded corner, three text lines and a round badge with a plus sign, painted in
// that order. The badge must come last because it overlaps the lower right corner of the page.
void paint_open_file(QPainter& p, qreal size, const QColor& /*color: fixed colours*/) {
  to_grid(p, size);
  const QColor page("#1b6ca8"), fold("#0e4f7c"), badge("#e85d4c"), lines("#5a9fd4");
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(27, 108, 168, 36));
  round_rect(p, 2.5, 2.5, 19, 19, 4);

  QPainterPath sheet;
  sheet.moveTo(6, 3.5);
  sheet.lineTo(14.2, 3.5);
  sheet.lineTo(18.5, 8);
  sheet.lineTo(18.5, 20);
  // Rounds a corner: the control point is where the two edges would meet. From (18.5, 20) the
  // curve bends round (18.5, 21.2) to (17.3, 21.2), a corner 1.2 units deep.
  sheet.quadTo(18.5, 21.2, 17.3, 21.2);
  sheet.lineTo(6.7, 21.2);
  sheet.quadTo(5.5, 21.2, 5.5, 20);
  sheet.lineTo(5.5, 4.7);
  sheet.quadTo(5.5, 3.5, 6.7, 3.5);
  sheet.closeSubpath();
  p.setBrush(QColor("#ffffff"));
  p.setPen(_pen(page, 1.55));
  p.drawPath(sheet);

  QPainterPath corner;
  corner.moveTo(14.2, 3.5);
  corner.lineTo(14.2, 7.2);
  corner.quadTo(14.2, 8, 15, 8);
  corner.lineTo(18.5, 8);
  corner.closeSubpath();
  // Partly transparent (90 of 255), so the fold is a tint over the white page already drawn
  // beneath it.
  p.setBrush(with_alpha("#0e4f7c", 90));
  p.setPen(_pen(fold, 1.2));
  p.drawPath(corner);

  p.setPen(_pen(lines, 1.35));
  line(p, 8, 11.2, 16.2, 11.2);
  line(p, 8, 13.8, 15.2, 13.8);
  line(p, 8, 16.4, 13.5, 16.4);

  // Without this the badge would get an outline in the pen of the text lines.
  p.setPen(Qt::NoPen);
  p.setBrush(badge);
  circle(p, 17.6, 17.8, 3.4);
  p.setPen(_pen(Qt::white, 1.6));
  line(p, 17.6, 16.2, 17.6, 18.6);
  line(p, 16.4, 17.4, 18.8, 17.4);
}

// An arrow pointing down into a tray. The two strokes of the arrow head meet at (12, 14), just
// below the end of the shaft.
void paint_save(QPainter& p, qreal size, const QColor& color) {
  to_grid(p, size);
  p.setPen(_pen(color, 1.9));
  p.setBrush(Qt::NoBrush);
  line(p, 12, 4, 12, 13.5);
  line(p, 8.2, 10.2, 12, 14);
  line(p, 15.8, 10.2, 12, 14);
  QPainterPath tray;  // left open at the top: the fill closes it, the outline does not
  tray.moveTo(5, 15);
  tray.lineTo(5, 19);
  tray.quadTo(5, 20.5, 6.5, 20.5);
  tray.lineTo(17.5, 20.5);
  tray.quadTo(19, 20.5, 19, 19);
  tray.lineTo(19, 15);
  // Set only now, after the arrow; the fill stays inside the tray, whose open top is at y 15.
  p.setBrush(_soft(color, 45));
  p.drawPath(tray);
}

void paint_print(QPainter& p, qreal size, const QColor& color) {
  to_grid(p, size);
  p.setPen(_pen(color, 1.7));
  p.setBrush(_soft(color, 30));
  round_rect(p, 7.5, 3, 9, 5.5, 1.2);
  p.setBrush(_soft(color, 55));
  round_rect(p, 3.5, 8, 17, 9, 2.2);
  // Opaque white, unlike the tints above: the sheet starts at y 14.5 and has to hide the lower
  // edge of the body, which ends at y 17.
  p.setBrush(QColor("#ffffff"));
  round_rect(p, 7.5, 14.5, 9, 6.5, 1.2);
  p.setPen(_pen(color, 1.3));
  line(p, 9.5, 17, 14.5, 17);
  line(p, 9.5, 19, 13.2, 19);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  circle(p, 6.8, 11.2, 1.15);
}

void paint_find(QPainter& p, qreal size, const QColor& color) {
  to_grid(p, size);
  p.setPen(_pen(color, 2.0));
  p.setBrush(_soft(color, 28));
  circle(p, 10.2, 10.2, 6.0);
  p.setBrush(Qt::NoBrush);
  // The handle starts at the rim of the lens: at 45 degrees the circle reaches 10.2 + 6 x 0.707,
  // about 14.4, so moving or resizing the lens means moving this start too.
  line(p, 14.6, 14.6, 19.8, 19.8);
}

void paint_open_case(QPainter& p, qreal size, const QColor& color) {
  to_grid(p, size);
  p.setPen(_pen(color, 1.75));
  p.setBrush(_soft(color, 48));
  round_rect(p, 3.5, 9, 17, 11.5, 2.2);
  p.setBrush(Qt::NoBrush);
  QPainterPath handle;
  // The handle begins and ends at y 9, the top edge of the case, and stays open there so that no
  // second line is drawn along that edge.
  handle.moveTo(8.5, 9);
  handle.lineTo(8.5, 6.8);
  handle.quadTo(8.5, 5.2, 10, 5.2);
  handle.lineTo(14, 5.2);
  handle.quadTo(15.5, 5.2, 15.5, 6.8);
  handle.lineTo(15.5, 9);
  p.drawPath(handle);
  p.setBrush(color);
  p.setPen(Qt::NoPen);
  round_rect(p, 10.5, 13.2, 3, 2.4, 0.8);
}

void paint_client_id(QPainter& p, qreal size, const QColor& color) {
  to_grid(p, size);
  p.setPen(_pen(color, 1.75));
  p.setBrush(_soft(color, 35));
  circle(p, 12, 12, 8.6);
  p.setBrush(_soft(color, 70));
  circle(p, 12, 9.2, 2.8);
  QPainterPath shoulders;
  // An open path: the fill joins its two ends with a straight edge at y 18.2, while the outline
  // leaves that edge undrawn.
  shoulders.moveTo(6.8, 18.2);
  shoulders.cubicTo(7.5, 14.5, 9.5, 13.2, 12, 13.2);
  shoulders.cubicTo(14.5, 13.2, 16.5, 14.5, 17.2, 18.2);
  p.drawPath(shoulders);
}

// Two faint discs form a glow, then come the cuff, the hand, the pen barrel with its dot, the nib
// and the ink stroke. The barrel lies over the hand, so the order of these blocks matters.
void paint_signatures(QPainter& p, qreal size, const QColor& /*color: fixed colours*/) {
  to_grid(p, size);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 210, 120, 55));
  circle(p, 12, 12, 10.5);
  p.setBrush(QColor(120, 210, 255, 40));
  circle(p, 12, 12, 8.2);

  QPainterPath cuff;
  cuff.moveTo(3.2, 20.5);
  cuff.cubicTo(4.5, 15.8, 7.2, 13.8, 10.5, 13.2);
  cuff.cubicTo(12.2, 14.8, 12.8, 17.2, 12.5, 20.8);
  cuff.lineTo(3.2, 20.5);
  cuff.closeSubpath();
  p.setBrush(QColor("#2f6f9f"));
  p.setPen(_pen(QColor("#1d4f73"), 1.2));
  p.drawPath(cuff);

  QPainterPath hand;
  hand.moveTo(8.2, 14.2);
  hand.cubicTo(9.8, 11.5, 12.5, 10.2, 15.2, 10.8);
  hand.cubicTo(16.8, 11.2, 17.6, 12.6, 17.2, 14.2);
  hand.cubicTo(16.6, 16.2, 14.8, 17.5, 12.6, 18.0);
  hand.cubicTo(10.6, 18.4, 8.8, 17.2, 8.2, 14.2);
  hand.closeSubpath();
  p.setBrush(QColor("#e8b48a"));
  p.setPen(_pen(QColor("#c4875a"), 1.25));
  p.drawPath(hand);

  QPainterPath barrel;
  barrel.moveTo(13.8, 4.2);
  barrel.lineTo(18.6, 8.6);
  barrel.lineTo(14.8, 12.6);
  barrel.lineTo(10.2, 8.4);
  barrel.closeSubpath();
  p.setBrush(QColor("#1f3b57"));
  p.setPen(_pen(QColor("#1f3b57"), 1.4));
  p.drawPath(barrel);

  p.setPen(Qt::NoPen);
  p.setBrush(QColor("#d4a017"));
  circle(p, 14.4, 8.4, 1.35);

  QPainterPath nib;
  // The nib shares the edge from (10.2, 8.4) to (14.8, 12.6) with the barrel; change both paths
  // together or a gap opens between them.
  nib.moveTo(10.2, 8.4);
  nib.lineTo(14.8, 12.6);
  nib.lineTo(9.0, 13.4);
  nib.closeSubpath();
  p.setBrush(QColor("#c0392b"));
  p.drawPath(nib);

  QPainterPath ink;
  ink.moveTo(4.2, 20.6);
  ink.cubicTo(7.2, 18.6, 9.8, 22.2, 12.8, 20.4);
  ink.cubicTo(14.8, 19.2, 16.4, 21.4, 19.2, 20.0);
  // The ink is a stroke only, hence the brush is cleared below; a filled path would close the wave
  // into a solid shape.
  p.setPen(_pen(QColor("#c0392b"), 1.85));
  p.setBrush(Qt::NoBrush);
  p.drawPath(ink);
}

void paint_ink_color(QPainter& p, qreal size, const QColor& color) {
  to_grid(p, size);
  QPainterPath palette;
  palette.addEllipse(QRectF(3.5, 4, 15.5, 16));
  QPainterPath thumb_hole;
  thumb_hole.addEllipse(QRectF(13.5, 13.5, 4.2, 4.2));
  p.setPen(_pen(color, 1.7));
  p.setBrush(_soft(color, 40));
  // Subtracting the hole keeps it free of paint, so the toolbar shows through, and the outline
  // runs round the hole as well. The hole lies wholly inside the palette.
  p.drawPath(palette.subtracted(thumb_hole));
  p.setPen(Qt::NoPen);
  // The three dabs fade from alpha 200 to 150 to 110, so one theme colour still gives three
  // distinguishable tones.
  p.setBrush(_soft(color, 200));
  circle(p, 8, 8, 1.7);
  p.setBrush(_soft(color, 150));
  circle(p, 12.5, 7.2, 1.7);
  p.setBrush(_soft(color, 110));
  circle(p, 8.8, 12.2, 1.7);
}

void paint_text(QPainter& p, qreal size, const QColor& color) {
  to_grid(p, size);
  p.setPen(_pen(color, 1.7));
  p.setBrush(_soft(color, 32));
  round_rect(p, 4.5, 3.5, 15, 17, 2);
  p.setPen(_pen(color, 2.1));
  line(p, 8, 8, 16, 8);
  line(p, 12, 8, 12, 16.5);
  p.setPen(_pen(color, 1.5));
  line(p, 9.5, 16.5, 14.5, 16.5);
}

void paint_view(QPainter& p, qreal size, const QColor& color) {
  to_grid(p, size);
  p.setPen(_pen(color, 1.8));
  QPainterPath eye;
  eye.moveTo(3.5, 12);
  eye.cubicTo(7, 6.5, 17, 6.5, 20.5, 12);
  eye.cubicTo(17, 17.5, 7, 17.5, 3.5, 12);
  p.setBrush(_soft(color, 35));
  p.drawPath(eye);
  p.setBrush(_soft(color, 90));
  circle(p, 12, 12, 3.3);
  p.setBrush(color);
  p.setPen(Qt::NoPen);
  circle(p, 12, 12, 1.45);
}

void paint_numbering(QPainter& p, qreal size, const QColor& color) {
  to_grid(p, size);
  p.setPen(_pen(color, 1.7));
  p.setBrush(_soft(color, 30));
  round_rect(p, 4, 3.5, 16, 17, 2);
  QFont font = p.font();
  font.setBold(true);
  // Pixels here are grid units, because the painter is already scaled: at size 24 on the doubled
  // pixmap the digits are 14 device pixels high, and they grow with the icon.
  font.setPixelSize(7);
  p.setFont(font);
  // Text is drawn with the pen's colour, not the brush.
  p.setPen(color);
  p.drawText(QRectF(5.5, 5.5, 6, 5), Qt::AlignLeft, QStringLiteral("1."));
  p.drawText(QRectF(5.5, 10.5, 6, 5), Qt::AlignLeft, QStringLiteral("2."));
  p.drawText(QRectF(5.5, 15.5, 6, 5), Qt::AlignLeft, QStringLiteral("3."));
  p.setPen(_pen(color, 1.5));
  line(p, 11.5, 8, 17.5, 8);
  line(p, 11.5, 13, 17.5, 13);
  line(p, 11.5, 18, 16, 18);
}

void paint_appendices(QPainter& p, qreal size, const QColor& color) {
  to_grid(p, size);
  p.setPen(_pen(color, 1.55));
  p.setBrush(_soft(color, 28));
  // The rear sheet first; the front one has the same size and is shifted by 2 units left and down,
  // so a strip of the rear sheet stays in view.
  round_rect(p, 7, 5, 12, 14.5, 1.5);
  p.setBrush(_soft(color, 48));
  round_rect(p, 5, 7, 12, 14.5, 1.5);
  p.setBrush(Qt::NoBrush);
  p.setPen(_pen(color, 1.85));
  QPainterPath clip;
  clip.moveTo(14.5, 9);
  clip.lineTo(14.5, 15.5);
  clip.cubicTo(14.5, 17.8, 11.5, 17.8, 11.5, 15.5);
  clip.lineTo(11.5, 10.2);
  clip.cubicTo(11.5, 8.8, 13.2, 8.8, 13.2, 10.2);
  clip.lineTo(13.2, 14.5);
  p.drawPath(clip);
}

void paint_pages_panel(QPainter& p, qreal size, const QColor& color) {
  to_grid(p, size);
  p.setPen(_pen(color, 1.7));
  p.setBrush(_soft(color, 28));
  round_rect(p, 3.5, 4, 17, 16, 2);
  p.setBrush(_soft(color, 70));
  // Same left, top, height and corner radius as the frame, so the strip fits its left side
  // exactly.
  round_rect(p, 3.5, 4, 6.5, 16, 2);
  p.setPen(_pen(color, 1.4));
  line(p, 12, 8, 18, 8);
  line(p, 12, 12, 18, 12);
  line(p, 12, 16, 16.5, 16);
}

void paint_workspace(QPainter& p, qreal size, const QColor& color) {
  to_grid(p, size);
  p.setPen(_pen(color, 1.7));
  p.setBrush(_soft(color, 30));
  round_rect(p, 3.5, 4, 17, 16, 2.2);
  p.setBrush(_soft(color, 80));
  // Three columns 3.2 wide at a step of 5 (x 5.5, 10.5, 15.5), with different heights and tints.
  round_rect(p, 5.5, 7, 3.2, 8, 1);
  p.setBrush(_soft(color, 55));
  round_rect(p, 10.5, 7, 3.2, 11, 1);
  p.setBrush(_soft(color, 80));
  round_rect(p, 15.5, 7, 3.2, 6.5, 1);
}

// The shared base of both zoom icons. It leaves the painter on the grid with a 1.7 pen, so its
// callers add their strokes directly; calling to_grid again there would scale twice.
void paint_magnifier(QPainter& p, qreal size, const QColor& color) {
  to_grid(p, size);
  p.setPen(_pen(color, 1.9));
  p.setBrush(_soft(color, 28));
  circle(p, 10, 10, 5.8);
  p.setBrush(Qt::NoBrush);
  line(p, 14.3, 14.3, 19.5, 19.5);
  p.setPen(_pen(color, 1.7));
}

void paint_zoom_in(QPainter& p, qreal size, const QColor& color) {
  paint_magnifier(p, size, color);
  // The sign is centred on the lens at (10, 10); its arms of 2.8 units stay well inside the radius
  // of 5.8.
  line(p, 10, 7.2, 10, 12.8);
  line(p, 7.2, 10, 12.8, 10);
}

void paint_zoom_out(QPainter& p, qreal size, const QColor& color) {
  paint_magnifier(p, size, color);
  line(p, 7.2, 10, 12.8, 10);
}

void paint_fit_page(QPainter& p, qreal size, const QColor& color) {
  to_grid(p, size);
  p.setPen(_pen(color, 1.8));
  p.setBrush(_soft(color, 28));
  round_rect(p, 6.5, 4.5, 11, 15, 1.5);
  p.setBrush(Qt::NoBrush);
  // Four corner brackets around the page, each drawn through its corner point, mirrored about x 12
  // and y 12.
  polyline(p, {{3.5, 8}, {3.5, 4.5}, {7, 4.5}});
  polyline(p, {{20.5, 8}, {20.5, 4.5}, {17, 4.5}});
  polyline(p, {{3.5, 16}, {3.5, 19.5}, {7, 19.5}});
  polyline(p, {{20.5, 16}, {20.5, 19.5}, {17, 19.5}});
}

// A name QColor cannot parse gives an invalid colour, not an error.
QColor color_of(const QString& name) { return QColor(name); }

}  // namespace

// Round caps reach half the pen's width beyond each end point: a 2-unit line covers 1 unit more at
// both ends. Leave that margin when placing a stroke near the edge of the grid.
QPen _pen(const QColor& color, qreal width) {
  QPen pen(color, width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

// Builds the colour anew from red, green and blue, so an alpha already in the argument is
// replaced, not multiplied.
QColor _soft(const QColor& color, int alpha) {
  QColor soft(color.red(), color.green(), color.blue());
  soft.setAlpha(alpha);
  return soft;
}

// For size 24 the pixmap is 48 x 48 device pixels. The painter is scaled by 2 and the routine
// receives the logical 24, so one grid unit covers 2 device pixels.
QPixmap _pixmap(int size, PaintRoutine paint, const QColor& color) {
  QPixmap pixmap(2 * size, 2 * size);
  // A new pixmap has undefined content; without this fill, noise would show around the drawing.
  pixmap.fill(Qt::transparent);
  {
    // The inner block destroys the painter before the pixmap is changed and returned; a pixmap
    // must not be handed on while it is being painted.
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.scale(2, 2);
    paint(painter, static_cast<qreal>(size), color);
  }
  // Set after painting on purpose: a painter opened on a pixmap with ratio 2 scales by 2 itself,
  // and together with the scale above the drawing would come out twice too large.
  pixmap.setDevicePixelRatio(2);
  return pixmap;
}

QIcon _icon(int size, PaintRoutine paint, const QColor& color) { return QIcon(_pixmap(size, paint, color)); }

// Pastes the name into both functions: save defines icon_save, which paints with paint_save. The
// paint routines are local to this file, so the builders must be defined here. A new icon needs a
// routine, a line below, a declaration in the header and a table entry.
#define TOLVAN_PAINTED_ICON(name) \
  QIcon icon_##name(int size, const QString& color) { return _icon(size, &paint_##name, color_of(color)); }

TOLVAN_PAINTED_ICON(open_case)
TOLVAN_PAINTED_ICON(client_id)
TOLVAN_PAINTED_ICON(ink_color)
TOLVAN_PAINTED_ICON(text)
TOLVAN_PAINTED_ICON(view)
TOLVAN_PAINTED_ICON(numbering)
TOLVAN_PAINTED_ICON(appendices)
TOLVAN_PAINTED_ICON(pages_panel)
TOLVAN_PAINTED_ICON(workspace)
TOLVAN_PAINTED_ICON(open_file)
TOLVAN_PAINTED_ICON(save)
TOLVAN_PAINTED_ICON(print)
TOLVAN_PAINTED_ICON(find)
TOLVAN_PAINTED_ICON(zoom_in)
TOLVAN_PAINTED_ICON(zoom_out)
TOLVAN_PAINTED_ICON(fit_page)

#undef TOLVAN_PAINTED_ICON

QIcon icon_signatures(int size, const QString& color) {
  // The image file wins when it exists and can be read; a missing file or one that does not decode
  // falls through to the painted version. The image keeps its own colours, so the colour argument
  // counts only for the fallback.
  const QString path = platform::resource_path(QString::fromLatin1(kSignatureIconResource));
  if (QFileInfo(path).isFile()) {
    const QImage image(path);
    if (!image.isNull()) {
      // Fits the image into the square without distortion: a 100 x 50 picture at size 24 becomes
      // 24 x 12.
      return QIcon(
          QPixmap::fromImage(image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
  }
  return _icon(size, &paint_signatures, color_of(color));
}

// The vector is filled during static initialisation, so initialisers of globals in other source
// files must not read it: the order between files is not fixed.
const std::vector<ToolbarIconEntry> TOOLBAR_ICON_BUILDERS = {
    {QStringLiteral("open_case"), &icon_open_case, &paint_open_case},
    {QStringLiteral("client_id"), &icon_client_id, &paint_client_id},
    {QStringLiteral("signatures"), &icon_signatures, &paint_signatures},
    {QStringLiteral("ink_color"), &icon_ink_color, &paint_ink_color},
    {QStringLiteral("text"), &icon_text, &paint_text},
    {QStringLiteral("view"), &icon_view, &paint_view},
    {QStringLiteral("numbering"), &icon_numbering, &paint_numbering},
    {QStringLiteral("appendices"), &icon_appendices, &paint_appendices},
    {QStringLiteral("pages_panel"), &icon_pages_panel, &paint_pages_panel},
    {QStringLiteral("workspace"), &icon_workspace, &paint_workspace},
    {QStringLiteral("open_file"), &icon_open_file, &paint_open_file},
    {QStringLiteral("save"), &icon_save, &paint_save},
    {QStringLiteral("print"), &icon_print, &paint_print},
    {QStringLiteral("find"), &icon_find, &paint_find},
    {QStringLiteral("zoom_in"), &icon_zoom_in, &paint_zoom_in},
    {QStringLiteral("zoom_out"), &icon_zoom_out, &paint_zoom_out},
    {QStringLiteral("fit_page"), &icon_fit_page, &paint_fit_page},
};

// A linear scan with an exact, case-sensitive match; the first entry with the key wins, so keys
// should stay unique.
IconBuilder find_toolbar_icon_builder(const QString& key) {
  for (const auto& entry : TOOLBAR_ICON_BUILDERS) {
    if (entry.key == key) return entry.build;
  }
  return nullptr;
}

QIcon make_toolbar_icon(const QString& key, int size, const QString& color) {
  const IconBuilder build = find_toolbar_icon_builder(key);
  return build ? build(size, color) : QIcon();
}

}  // namespace toolbar_icons
