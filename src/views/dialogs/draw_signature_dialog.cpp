/*
 * Collects mouse strokes on a canvas and turns them into a cropped, transparent picture for the
 * caller. A left press starts current_stroke, moves extend it and the release adds it to strokes,
 * from which both the screen and the exported image are drawn. On acceptance the dialog writes
 * that image to a temporary PNG and leaves its path in captured_path; with no ink or a failed
 * write it stays open.
 */
#include "views/dialogs/draw_signature_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/prompter.h"
#include "translations/translation_manager.h"
#include "utils/signature_temp.h"

namespace {

// Shared by screen and export so that both show the same ink. The round caps matter because each
// segment is drawn as a separate line, and overlapping caps close the corners between them.
QPen ink_pen(double width) {
  QPen pen(QColor(QStringLiteral("#0f172a")), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  return pen;
}

// A single point is drawn as a dot, since it has no segment; an empty stroke draws nothing.
void draw_stroke(QPainter& p, const QList<QPointF>& stroke) {
  if (stroke.size() == 1) p.drawPoint(stroke.first());
  for (int i = 1; i < stroke.size(); ++i) p.drawLine(stroke[i - 1], stroke[i]);
}

}  // namespace

SignatureCanvas::SignatureCanvas(QWidget* parent) : QWidget(parent) {
  setMinimumSize(560, 220);
  setCursor(Qt::CrossCursor);
  setAttribute(Qt::WA_StaticContents);
}

// Widths below 1 are raised to 1. Strokes do not store a width, so a change redraws the whole
// signature with the new one.
void SignatureCanvas::set_pen_width(double width) {
  pen_width_ = std::max(1.0, width);
  update();
}

void SignatureCanvas::clear() {
  strokes.clear();
  current_stroke.clear();
  update();
}

// An unfinished stroke counts once it has two points, the same threshold the release handler uses
// for keeping it.
bool SignatureCanvas::has_ink() const { return !strokes.isEmpty() || current_stroke.size() >= 2; }

// Returns the box around all points, widened by 16 pixels on each side and clipped to the pad.
// Points (100, 50) and (200, 90) give left 84, top 34, width 132 and height 72. No points give an
// empty rectangle.
QRectF SignatureCanvas::ink_bounds(const QList<QList<QPointF>>& all, const QSizeF& pad) {
  bool any = false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (const auto& stroke : all)
    for (const QPointF& p : stroke) {
      // The first point sets all four edges; starting from the zeros would stretch the box to the
      // pad's corner.
      if (!any) x0 = x1 = p.x(), y0 = y1 = p.y(), any = true;
      x0 = std::min(x0, p.x()), x1 = std::max(x1, p.x());
      y0 = std::min(y0, p.y()), y1 = std::max(y1, p.y());
    }
  if (!any) return {};
  const QRectF bounds(x0 - 16, y0 - 16, (x1 - x0) + 32, (y1 - y0) + 32);
  return bounds.intersected(QRectF(QPointF(0, 0), pad));
}

QImage SignatureCanvas::to_transparent_image() const {
  if (!has_ink()) return {};
  QList<QList<QPointF>> all = strokes;
  if (!current_stroke.isEmpty()) all.append(current_stroke);
  const QRectF bounds = ink_bounds(all, QSizeF(size()));
  // Sizes are cut to whole pixels and kept at 1 or more, because an image with a zero side would
  // be null and could not be painted on.
  QImage image(std::max(1, int(bounds.width())), std::max(1, int(bounds.height())),
               QImage::Format_ARGB32_Premultiplied);
  // A new QImage has uninitialized pixels, so it must be cleared before drawing.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // Moves the crop's corner to the image origin: with bounds starting at (84, 34), a point at
  // (100, 50) lands at (16, 16).
  p.translate(-bounds.topLeft());
  p.setPen(ink_pen(pen_width_));
  for (const auto& stroke : strokes) draw_stroke(p, stroke);
  p.end();
  return image;
}

void SignatureCanvas::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), Qt::white);
  QPen guide(QColor(QStringLiteral("#e2e8f0")), 1, Qt::DashLine);
  p.setPen(guide);
  // The dashed writing line sits at 62 percent of the height, pixel 136 on a pad 220 high. It is
  // drawn only here, so it does not reach the exported image.
  const int y = int(0.62 * height());
  p.drawLine(24, y, width() - 24, y);
  p.setPen(ink_pen(pen_width_));
  for (const auto& stroke : strokes) draw_stroke(p, stroke);
  draw_stroke(p, current_stroke);
}

void SignatureCanvas::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  current_stroke = {event->position()};
  update();
}

void SignatureCanvas::mouseMoveEvent(QMouseEvent* event) {
  // Move events carry no single button, so the held buttons are tested instead. The empty check
  // ignores drags that did not start with a press here, or whose stroke was cleared.
  if (!(event->buttons() & Qt::LeftButton) || current_stroke.isEmpty()) return;
  current_stroke.append(event->position());
  update();
}

void SignatureCanvas::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // A click without movement leaves one point and is dropped.
  if (current_stroke.size() >= 2) strokes.append(current_stroke);
  current_stroke.clear();
  update();
}

DrawSignatureDialog::DrawSignatureDialog(QWidget* parent, std::function<QString(const QString&)> translate)
    : QDialog(parent), tr_(std::move(translate)) {
  // Uses the caller's translator when there is one, otherwise the global translation manager.
  const auto tr = [this](const char* key) {
    const QString k = QString::fromUtf8(key);
    return tr_ ? tr_(k) : translation_manager.translate(k);
  };
  setWindowTitle(tr("Draw signature"));
  setModal(true);
  resize(640, 380);
  setLayoutDirection(parent ? parent->layoutDirection() : Qt::RightToLeft);
  setStyleSheet(
      QStringLiteral("QDialog { background: #f8fafc; } QLabel, QPushButton { font-family: Tahoma, Arial; }"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(18, 18, 18, 16);
  layout->setSpacing(12);
  auto* tip = new QLabel(tr("Draw your signature below. Background stays transparent automatically."));
  tip->setWordWrap(true);
  tip->setStyleSheet(QStringLiteral("color: #475569; font-size: 12px;"));
  layout->addWidget(tip);
  canvas = new SignatureCanvas(this);
  layout->addWidget(canvas, 1);
  auto* pen_row = new QHBoxLayout;
  pen_row->addWidget(new QLabel(tr("Pen thickness")));
  auto* slider = new QSlider(Qt::Horizontal);
  slider->setObjectName(QStringLiteral("penThickness"));
  slider->setRange(1, 10);
  slider->setValue(3);
  connect(slider, &QSlider::valueChanged, this, [this](int v) { canvas->set_pen_width(v); });
  pen_row->addWidget(slider, 1);
  layout->addLayout(pen_row);
  auto* buttons = new QHBoxLayout;
  auto* clear = new QPushButton(tr("Clear"));
  connect(clear, &QPushButton::clicked, canvas, &SignatureCanvas::clear);
  auto* cancel = new QPushButton(tr("Cancel"));
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* use = new QPushButton(tr("Use signature"));
  use->setObjectName(QStringLiteral("useSignature"));
  use->setStyleSheet(
      QStringLiteral("QPushButton { background: #3a5a78; color: white; border-radius: 8px; font-weight: 500;"
                     " padding: 8px 16px; } QPushButton:hover { background: #4a6a88; }"));
  connect(use, &QPushButton::clicked, this, &DrawSignatureDialog::use_signature);
  buttons->addWidget(clear);
  buttons->addStretch();
  buttons->addWidget(cancel);
  buttons->addWidget(use);
  layout->addLayout(buttons);
}

// The ink check comes first because the export returns a null image for an empty pad.
void DrawSignatureDialog::use_signature() {
  const auto tr = [this](const char* key) {
    const QString k = QString::fromUtf8(key);
    return tr_ ? tr_(k) : translation_manager.translate(k);
  };
  if (!canvas->has_ink()) {
    platform::prompter().information(this, tr("Draw signature"), tr("Please draw a signature first"));
    return;
  }
  const QString path = write_signature_temp_png(canvas->to_transparent_image(), QStringLiteral("sig_draw_"));
  if (path.isEmpty()) {
    platform::prompter().warning(this, tr("Warning"), tr("Failed to save signature drawing"));
    return;
  }
  // The path is set before accept(), so code that reacts to the acceptance can already read it.
  captured_path = path;
  accept();
}
