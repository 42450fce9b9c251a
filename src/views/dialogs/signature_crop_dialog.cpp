/*
 * Keeps the crop frame in image pixels and converts it to widget pixels only for painting and hit
 * testing, through the scale and offset held in layout_. A press picks the part of the frame under
 * the pointer, each move recomputes crop_rect from the frame saved at that press, and a release
 * ends the drag. The dialog gives the canvas a working copy of the photo, passes rotation clicks
 * to it and, on apply, writes the cut-out pixels to a temporary file before it publishes the path
 * and name. layout_ has to be refreshed after a change of image or widget size, because painting
 * and the mouse handlers read it as it stands.
 */
#include "views/dialogs/signature_crop_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTransform>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/prompter.h"
#include "translations/translation_manager.h"
#include "utils/signature_temp.h"

namespace crop_geometry {

namespace {
// Rounds towards minus infinity, where plain int division rounds towards zero: (35 - 40) / 2 gives
// -3 here, not -2. Negative values occur when a frame or picture is larger than the area it is
// centred in.
int floordiv(int a, int b) { return int(std::floor(double(a) / b)); }
}  // namespace

// A 1000 x 500 image gives a 780 x 210 frame at (110, 145). For an image smaller than the minimum
// the frame sticks out, as a 30 x 20 image gets 40 x 30 at (-5, -5); cropped_image() cuts that
// back to the image.
QRect preset_crop(const QSize& image) {
  if (image.isEmpty()) return {};
  const int w = image.width(), h = image.height();
  const int cw = std::max(40, int(0.78 * w)), ch = std::max(30, int(0.42 * h));
  return QRect(floordiv(w - cw, 2), floordiv(h - ch, 2), cw, ch);
}

// Fits the whole image into the canvas with 16 pixels free on each side, so the tighter axis sets
// the scale. A 1216 x 656 image in a 640 x 360 canvas gets scale 0.5, is shown at 608 x 328 and
// starts at (16, 16). Small images are enlarged, as the scale has no upper limit. An empty image
// or a tiny canvas returns scale 1 and no offset.
Layout layout_for(const QSize& image, const QSize& canvas) {
  Layout l;
  if (image.isEmpty() || canvas.width() < 2 || canvas.height() < 2) return l;
  l.scale = std::min(std::max(1, canvas.width() - 32) / double(image.width()),
                     std::max(1, canvas.height() - 32) / double(image.height()));
  const int shown_w = int(image.width() * l.scale), shown_h = int(image.height() * l.scale);
  l.offset = QPoint(floordiv(canvas.width() - shown_w, 2), floordiv(canvas.height() - shown_h, 2));
  return l;
}

// Sizes are held at 1 or more, so a thin frame on a strongly reduced image still has something to
// draw and to hit.
QRect image_to_widget(const QRect& r, const Layout& l) {
  return QRect(l.offset.x() + int(r.x() * l.scale), l.offset.y() + int(r.y() * l.scale),
               std::max(1, int(r.width() * l.scale)), std::max(1, int(r.height() * l.scale)));
}

// Tests corners first, then edges, then the inside, so the more specific part wins where areas
// overlap. With handle 10 and a frame at (100, 50) of 200 x 80, the left strip covers x 95 to 104
// and y 60 to 119: (103, 90) is "l", while (110, 90) is "move".
QString hit_test(const QPoint& p, const QRect& f, int handle) {
  const int half = handle / 2;
  const struct {
    const char* name;
    QPoint at;
  } corners[] = {{"tl", f.topLeft()}, {"tr", f.topRight()}, {"bl", f.bottomLeft()}, {"br", f.bottomRight()}};
  for (const auto& c : corners)
    if (QRect(c.at.x() - half, c.at.y() - half, handle, handle).contains(p))
      return QString::fromLatin1(c.name);
  // The strips stay clear of the corner squares; the minimum of 1 keeps them valid on frames
  // shorter than two handles.
  const int edge_h = std::max(1, f.height() - 2 * handle), edge_w = std::max(1, f.width() - 2 * handle);
  if (QRect(f.left() - half, f.top() + handle, handle, edge_h).contains(p)) return QStringLiteral("l");
  if (QRect(f.right() - half, f.top() + handle, handle, edge_h).contains(p)) return QStringLiteral("r");
  if (QRect(f.left() + handle, f.top() - half, edge_w, handle).contains(p)) return QStringLiteral("t");
  if (QRect(f.left() + handle, f.bottom() - half, edge_w, handle).contains(p)) return QStringLiteral("b");
  if (f.contains(p)) return QStringLiteral("move");
  return {};
}

QRect dragged(const QString& part, const QRect& start, int dx, int dy, const QSize& image) {
  const int W = image.width(), H = image.height();
  QRect r;
  // Moving keeps the size and stops at the image edges. The outer max(0, ...) handles a frame
  // larger than the image, where W - r.width() is negative.
  if (part == QLatin1String("move")) {
    r = start.translated(dx, dy);
    r.moveLeft(std::max(0, std::min(r.left(), W - r.width())));
    r.moveTop(std::max(0, std::min(r.top(), H - r.height())));
  } else {
    // QRect's right() and bottom() are the last pixels inside, so a gap of 20 leaves at least 21
    // columns and a gap of 16 at least 17 rows. With left 100, right 299 and dx 250, left stops at
    // 279. A corner name holds two letters and so moves two sides. On the right and bottom the
    // image edge takes priority over the minimum size.
    int left = start.left(), top = start.top(), right = start.right(), bottom = start.bottom();
    if (part.contains(QLatin1Char('l'))) left = std::max(0, std::min(start.left() + dx, right - 20));
    if (part.contains(QLatin1Char('r'))) right = std::min(W - 1, std::max(start.right() + dx, left + 20));
    if (part.contains(QLatin1Char('t'))) top = std::max(0, std::min(start.top() + dy, bottom - 16));
    if (part.contains(QLatin1Char('b'))) bottom = std::min(H - 1, std::max(start.bottom() + dy, top + 16));
    r = QRect(QPoint(left, top), QPoint(right, bottom)).normalized();
  }
  return r.intersected(QRect(QPoint(0, 0), image));
}

}  // namespace crop_geometry

CropCanvas::CropCanvas(QWidget* parent) : QWidget(parent) {
  setMinimumSize(640, 360);
  // Without tracking, Qt sends move events only while a button is held, and the cursor could not
  // change on hover.
  setMouseTracking(true);
}

void CropCanvas::relayout() {
  layout_ = crop_geometry::layout_for(image_.size(), size());
  update();
}

// copy() gives the canvas its own pixels, independent of the caller's buffer. The frame restarts
// from the preset because the old one belonged to another image.
void CropCanvas::set_image(const QImage& image) {
  image_ = image.copy();
  crop_rect = crop_geometry::preset_crop(image_.size());
  relayout();
}

// Width and height swap, so 400 x 300 becomes 300 x 400 and the old frame no longer fits; it is
// replaced by the preset, and the user's adjustments are dropped.
void CropCanvas::rotate_90(bool clockwise) {
  if (image_.isNull()) return;
  image_ = image_.transformed(QTransform().rotate(clockwise ? 90 : -90), Qt::SmoothTransformation);
  crop_rect = crop_geometry::preset_crop(image_.size());
  relayout();
}

// Works on image_ with a frame in image pixels, so the display scale has no effect on the result.
// Returns a null image when there is no picture or the frame lies outside it.
QImage CropCanvas::cropped_image() const {
  if (image_.isNull()) return {};
  const QRect r = crop_rect.intersected(image_.rect());
  if (r.isEmpty()) return {};
  return image_.copy(r);
}

void CropCanvas::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

void CropCanvas::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(QStringLiteral("#0f172a")));
  if (image_.isNull()) return;
  const QRect shown = crop_geometry::image_to_widget(image_.rect(), layout_);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(shown, image_);
  const QRect f = crop_geometry::image_to_widget(crop_rect, layout_);
  const QColor shade(15, 23, 42, 150);
  // QRectF's bottom() is top plus height, without QRect's minus one, so the four bands around the
  // frame meet exactly. For an image from 16 to 344 and a frame at 100 of height 120, the upper
  // band is 84 high and the lower 124. max(0.0, ...) drops a band where the frame passes the image
  // edge.
  const QRectF img(shown), fr(f);
  p.setPen(Qt::NoPen);
  p.fillRect(QRectF(img.left(), img.top(), img.width(), std::max(0.0, fr.top() - img.top())), shade);
  p.fillRect(QRectF(img.left(), fr.top() + fr.height(), img.width(),
                    std::max(0.0, img.bottom() - fr.top() - fr.height())),
             shade);
  p.fillRect(QRectF(img.left(), fr.top(), std::max(0.0, fr.left() - img.left()), fr.height()), shade);
  p.fillRect(QRectF(fr.left() + fr.width(), fr.top(), std::max(0.0, img.right() - fr.left() - fr.width()),
                    fr.height()),
             shade);
  p.setPen(QPen(QColor(QStringLiteral("#38bdf8")), 2));
  p.setBrush(Qt::NoBrush);
  p.drawRect(f);
  p.setPen(QPen(QColor(QStringLiteral("#0ea5e9")), 1));
  p.setBrush(Qt::white);
  // These squares have the same centres and size as the corner areas in hit_test(), so what is
  // drawn matches what can be grabbed.
  for (const QPoint& c : {f.topLeft(), f.topRight(), f.bottomLeft(), f.bottomRight()})
    p.drawRect(QRect(c.x() - HANDLE / 2, c.y() - HANDLE / 2, HANDLE, HANDLE));
}

void CropCanvas::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || image_.isNull()) return;
  const QString part = crop_geometry::hit_test(event->position().toPoint(),
                                               crop_geometry::image_to_widget(crop_rect, layout_), HANDLE);
  if (part.isEmpty()) return;
  drag_part_ = part;
  drag_origin_ = event->position().toPoint();
  drag_start_ = crop_rect;
}

void CropCanvas::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  // An empty drag_part_ means no drag is running, so the move only picks a cursor for the part
  // under the pointer.
  if (drag_part_.isEmpty()) {
    const QString part =
        crop_geometry::hit_test(pos, crop_geometry::image_to_widget(crop_rect, layout_), HANDLE);
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (part == QLatin1String("tl") || part == QLatin1String("br"))
      shape = Qt::SizeFDiagCursor;
    else if (part == QLatin1String("tr") || part == QLatin1String("bl"))
      shape = Qt::SizeBDiagCursor;
    else if (part == QLatin1String("l") || part == QLatin1String("r"))
      shape = Qt::SizeHorCursor;
    else if (part == QLatin1String("t") || part == QLatin1String("b"))
      shape = Qt::SizeVerCursor;
    else if (part == QLatin1String("move"))
      shape = Qt::SizeAllCursor;
    setCursor(shape);
    return;
  }
  // The distance is measured from the press, not from the previous move, so truncation does not
  // add up. At scale 2 a one-pixel step becomes 0 image pixels, but ten such steps from the origin
  // give 5.
  const int dx = layout_.scale ? int((pos.x() - drag_origin_.x()) / layout_.scale) : 0;
  const int dy = layout_.scale ? int((pos.y() - drag_origin_.y()) / layout_.scale) : 0;
  crop_rect = crop_geometry::dragged(drag_part_, drag_start_, dx, dy, image_.size());
  update();
}

void CropCanvas::mouseReleaseEvent(QMouseEvent*) { drag_part_.clear(); }

// Keys are UTF-8 because some hold characters such as a long dash. The passed translator takes
// precedence over the shared translation_manager.
QString SignatureCropDialog::tx(const char* key) const {
  const QString k = QString::fromUtf8(key);
  return tr_ ? tr_(k) : translation_manager.translate(k);
}

SignatureCropDialog::SignatureCropDialog(const QImage& image, QWidget* parent, const QString& suggested_name,
                                         std::function<QString(const QString&)> translate)
    : QDialog(parent), tr_(std::move(translate)) {
  setWindowTitle(tx("Crop signature"));
  setModal(true);
  resize(820, 620);
  setLayoutDirection(parent ? parent->layoutDirection() : Qt::RightToLeft);
  setStyleSheet(
      QStringLiteral("QDialog { background: #f8fafc; } QLabel, QPushButton { font-family: Tahoma, Arial; }"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(10);
  auto* tip =
      new QLabel(tx("Drag the frame around the signature only. Stay farther from the paper when "
                    "photographing — crop here instead of zooming (zoom causes blur)."));
  tip->setWordWrap(true);
  tip->setStyleSheet(QStringLiteral("color: #475569; font-size: 12px;"));
  layout->addWidget(tip);
  // The factor 1.15 leaves nearly square photos alone: 1000 x 1100 stays as it is, 1000 x 1200 is
  // turned.
  QImage working = image.copy();
  // A portrait photo of a signature is turned to lie wide.
  if (!working.isNull() && working.height() > 1.15 * working.width())
    working = working.transformed(QTransform().rotate(-90), Qt::SmoothTransformation);
  canvas = new CropCanvas(this);
  canvas->set_image(working);
  layout->addWidget(canvas, 1);
  auto* name_row = new QHBoxLayout;
  name_row->addWidget(new QLabel(tx("Signature name")));
  name_edit = new QLineEdit(suggested_name);
  name_edit->setPlaceholderText(tx("e.g. My signature"));
  name_row->addWidget(name_edit, 1);
  layout->addLayout(name_row);
  auto* buttons = new QHBoxLayout;
  auto* left = new QPushButton(QStringLiteral("↺  ") + tx("Rotate left"));
  connect(left, &QPushButton::clicked, this, [this] { canvas->rotate_90(false); });
  auto* right = new QPushButton(QStringLiteral("↻  ") + tx("Rotate right"));
  connect(right, &QPushButton::clicked, this, [this] { canvas->rotate_90(true); });
  auto* cancel = new QPushButton(tx("Cancel"));
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* apply = new QPushButton(tx("Apply crop"));
  apply->setObjectName(QStringLiteral("applyCrop"));
  apply->setStyleSheet(
      QStringLiteral("QPushButton { background: #3a5a78; color: white; border-radius: 8px; font-weight: 500;"
                     " padding: 8px 16px; } QPushButton:hover { background: #4a6a88; }"));
  connect(apply, &QPushButton::clicked, this, &SignatureCropDialog::apply_crop);
  buttons->addWidget(left);
  buttons->addWidget(right);
  buttons->addStretch();
  buttons->addWidget(cancel);
  buttons->addWidget(apply);
  layout->addLayout(buttons);
}

// The result fields are set only after the file is written. Both failures return before accept(),
// so the dialog stays open with the frame intact for another try. The name may be empty; it is
// trimmed but not checked.
void SignatureCropDialog::apply_crop() {
  const QImage cropped = canvas->cropped_image();
  if (cropped.isNull()) {
    platform::prompter().warning(this, tx("Warning"), tx("Please select a crop area"));
    return;
  }
  const QString path = write_signature_temp_png(cropped, QStringLiteral("sig_crop_"));
  if (path.isEmpty()) {
    platform::prompter().warning(this, tx("Warning"), tx("Failed to save captured photo"));
    return;
  }
  cropped_path = path;
  signature_name = name_edit->text().trimmed();
  accept();
}
