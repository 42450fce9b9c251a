/*
 * Loads one image into source_ and shows scaled copies of it in a scroll area. Buttons, pinch
 * gestures and the wheel with Ctrl or Meta all end in set_zoom(), which clamps the request,
 * rescales and refreshes the percent label and zoom buttons. fit() derives a zoom from the
 * viewport and remembers it in _fit_zoom, so show and resize events can tell a fitted view from
 * one the user chose. The constructor builds the widgets before it loads, because loading writes
 * to them.
 */
#include "views/dialogs/image_preview_dialog.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGestureEvent>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QNativeGestureEvent>
#include <QPinchGesture>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "platform/format_rules.h"
#include "platform/guarded.h"
#include "utils/image_pdf.h"

namespace {
// Slack for comparing the zoom with its limits, so a tiny rounding difference does not leave a
// button enabled at the limit.
constexpr double kEpsilon = 0.000001;
}

// t() reads translate_, which is filled before the body runs; the translator parameter has been
// moved from by then.
ImagePreviewDialog::ImagePreviewDialog(const QString& file_path, Translator translator, QWidget* parent)
    : QDialog(parent), file_path_(file_path), translate_(std::move(translator)) {
  setWindowTitle(t(QStringLiteral("Image preview title")));
  setModal(true);
  resize(820, 640);
  setLayoutDirection(Qt::RightToLeft);
  setAttribute(Qt::WA_AcceptTouchEvents);
  grabGesture(Qt::PinchGesture);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(10);

  auto* header = new QHBoxLayout;
  title_label = new QLabel(QFileInfo(file_path).fileName(), this);
  // Plain text keeps a file name with markup characters from being rendered as rich text.
  title_label->setTextFormat(Qt::PlainText);
  title_label->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: bold;"));
  header->addWidget(title_label, 1);
  zoom_label = new QLabel(QStringLiteral("100%"), this);
  zoom_label->setStyleSheet(QStringLiteral("font-size: 12px; font-weight: 600;"));
  zoom_label->setMinimumWidth(52);
  zoom_label->setAlignment(Qt::AlignCenter);
  header->addWidget(zoom_label);
  const auto make_button = [this, header](const QString& text, const QString& tip) {
    auto* button = new QPushButton(text, this);
    if (!tip.isEmpty()) button->setToolTip(tip);
    button->setCursor(Qt::PointingHandCursor);
    header->addWidget(button);
    return button;
  };
  zoom_out_btn = make_button(QStringLiteral("−"), t(QStringLiteral("Zoom Out")));
  zoom_out_btn->setFixedSize(36, 32);
  zoom_in_btn = make_button(QStringLiteral("+"), t(QStringLiteral("Zoom In")));
  zoom_in_btn->setFixedSize(36, 32);
  fit_btn = make_button(t(QStringLiteral("Fit to Page")), QString());
  fit_btn->setMinimumHeight(32);
  actual_btn = make_button(QStringLiteral("100%"), t(QStringLiteral("Image preview actual size")));
  actual_btn->setFixedHeight(32);
  layout->addLayout(header);

  scroll_area = new QScrollArea(this);
  scroll_area->setAlignment(Qt::AlignCenter);
  // The label must keep the size set_zoom() gives it; a resizable widget would be stretched to the
  // viewport instead.
  scroll_area->setWidgetResizable(false);
  scroll_area->viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
  scroll_area->viewport()->grabGesture(Qt::PinchGesture);
  scroll_area->viewport()->installEventFilter(this);
  image_label = new QLabel(scroll_area);
  image_label->setAlignment(Qt::AlignCenter);
  scroll_area->setWidget(image_label);
  layout->addWidget(scroll_area, 1);

  auto* hint = new QLabel(t(QStringLiteral("Image preview zoom hint")), this);
  hint->setWordWrap(true);
  hint->setStyleSheet(QStringLiteral("color: #6B7280; font-size: 11px;"));
  layout->addWidget(hint);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  connect(zoom_in_btn, &QPushButton::clicked, this,
          [this] { platform::guarded("PREVIEW", [this] { zoom_in(); }); });
  connect(zoom_out_btn, &QPushButton::clicked, this,
          [this] { platform::guarded("PREVIEW", [this] { zoom_out(); }); });
  connect(fit_btn, &QPushButton::clicked, this, [this] { platform::guarded("PREVIEW", [this] { fit(); }); });
  connect(actual_btn, &QPushButton::clicked, this,
          [this] { platform::guarded("PREVIEW", [this] { actual_size(); }); });

  load_image();
}

// The tightest of four limits wins. An 8000 x 6000 photo allows 2.048 by width, 2.73 by height and
// about 1.44 by total pixels, so its cap is about 1.44. An empty size would divide by zero and
// gets the general maximum instead.
double ImagePreviewDialog::max_zoom_for(QSize size) {
  if (size.width() <= 0 || size.height() <= 0) return _MAX_ZOOM;
  const double w = size.width(), h = size.height();
  double cap =
      std::min({_MAX_ZOOM, MAX_SCALED_SIDE / w, MAX_SCALED_SIDE / h, std::sqrt(MAX_SCALED_PIXELS / (w * h))});
  return cap;
}

// A zoom of 0.125 is 12.5 percent and reads "12%".
QString ImagePreviewDialog::percent_text(double zoom) {
  return QString::number(platform::round_half_even_int(zoom * 100.0)) + QLatin1Char('%');
}

void ImagePreviewDialog::set_buttons_enabled(bool enabled) {
  for (QPushButton* b : {zoom_out_btn, zoom_in_btn, fit_btn, actual_btn}) b->setEnabled(enabled);
}

// Tries the normalized copy first; an exception or an unreadable result falls through to reading
// the original file, with its stored orientation applied.
void ImagePreviewDialog::load_image() {
  QPixmap pixmap;
  try {
    const QString shown = utils::normalize_image_for_pdf(file_path_);
    pixmap = QPixmap(shown);
  } catch (...) {
  }
  if (pixmap.isNull()) {
    QImageReader reader(file_path_);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (!image.isNull()) pixmap = QPixmap::fromImage(image);
  }
  if (pixmap.isNull()) {
    // source_ stays null here, so set_zoom() and fit() return at once and cannot replace this
    // message.
    image_label->setText(t(QStringLiteral("Image preview load failed")));
    image_label->adjustSize();
    set_buttons_enabled(false);
    return;
  }
  source_ = pixmap;
  max_zoom_ = max_zoom_for(source_.size());
  // Must come before fit(): set_zoom() then switches off whichever zoom button is already at its
  // limit.
  set_buttons_enabled(true);
  fit();
}

QSize ImagePreviewDialog::shown_size() const { return image_label->pixmap().size(); }

void ImagePreviewDialog::set_zoom(double z) {
  if (source_.isNull()) return;
  // A very large image can have a cap below _MIN_ZOOM: 200000 pixels wide gives about 0.08.
  // Lowering the floor with it keeps the bounds in the order std::clamp requires.
  const double low = std::min(_MIN_ZOOM, max_zoom_);
  _zoom = std::clamp(z, low, max_zoom_);
  // Truncation could give 0 for a very thin image, so each side is at least one pixel.
  const int w = std::max(1, static_cast<int>(source_.width() * _zoom));
  const int h = std::max(1, static_cast<int>(source_.height() * _zoom));
  // Scaling starts from source_, not from the pixmap on screen, so repeated zooming does not add
  // up blur.
  const QPixmap scaled = source_.scaled(w, h, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  image_label->setPixmap(scaled);
  image_label->resize(scaled.size());
  zoom_label->setText(percent_text(_zoom));
  zoom_out_btn->setEnabled(_zoom > low + kEpsilon);
  zoom_in_btn->setEnabled(_zoom < max_zoom_ - kEpsilon);
}

void ImagePreviewDialog::fit() {
  if (source_.isNull() || source_.width() <= 0 || source_.height() <= 0) return;
  const QSize viewport = scroll_area->viewport()->size();
  // The 8 pixels leave a margin around the picture, and the floor of 40 keeps the zoom positive in
  // a tiny viewport. A 4000 x 3000 image in an 800 x 500 viewport gives min(792/4000, 492/3000) =
  // 0.164.
  const double aw = std::max(40, viewport.width() - 8);
  const double ah = std::max(40, viewport.height() - 8);
  const double fit = std::min(aw / source_.width(), ah / source_.height());
  _fit_zoom = std::clamp(fit, std::min(_MIN_ZOOM, max_zoom_), max_zoom_);
  set_zoom(_fit_zoom);
}

void ImagePreviewDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The constructor fitted to a viewport not yet laid out, so fit again, unless the zoom has moved
  // away from the fitted one.
  if (!source_.isNull() && std::abs(_zoom - _fit_zoom) <= 0.01) fit();
}

void ImagePreviewDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (!source_.isNull() && std::abs(_zoom - _fit_zoom) <= 0.02) fit();
}

bool ImagePreviewDialog::handle_gesture(QEvent* event) {
  if (event->type() == QEvent::NativeGesture) {
    auto* native = static_cast<QNativeGestureEvent*>(event);
    if (native->gestureType() != Qt::ZoomNativeGesture) return false;
    // The native value is a change since the last event, so it multiplies the current zoom: 0.05
    // turns 1.0 into 1.05.
    const double factor = 1.0 + native->value();
    if (factor > 0) set_zoom(_zoom * factor);
    return true;
  }
  if (event->type() == QEvent::Gesture) {
    auto* gestures = static_cast<QGestureEvent*>(event);
    auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture));
    if (!pinch) return false;
    // totalScaleFactor() counts from the start of the pinch, so it must multiply the zoom held
    // then; using the current zoom would compound it on each update.
    if (pinch->state() == Qt::GestureStarted) _pinch_base_zoom = _zoom;
    if ((pinch->changeFlags() & QPinchGesture::ScaleFactorChanged) && pinch->totalScaleFactor() > 0)
      set_zoom(_pinch_base_zoom * pinch->totalScaleFactor());
    gestures->accept(pinch);
    return true;
  }
  return false;
}

bool ImagePreviewDialog::handle_wheel(QEvent* event) {
  if (event->type() != QEvent::Wheel) return false;
  auto* wheel = static_cast<QWheelEvent*>(event);
  // Without a modifier the event is left alone and the scroll area scrolls as usual.
  if (!(wheel->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) return false;
  int delta = wheel->angleDelta().y();
  // Some devices report only pixel movement. The sign alone matters: one event is one zoom step,
  // whatever its size.
  if (delta == 0) delta = wheel->pixelDelta().y();
  if (delta == 0) return false;
  if (delta > 0)
    zoom_in();
  else
    zoom_out();
  return true;
}

bool ImagePreviewDialog::event(QEvent* event) {
  bool handled = false;
  platform::guarded("PREVIEW", [&] { handled = handle_gesture(event); });
  return handled || QDialog::event(event);
}

bool ImagePreviewDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scroll_area->viewport()) {
    bool handled = false;
    platform::guarded("PREVIEW", [&] { handled = handle_gesture(event) || handle_wheel(event); });
    // Stopping the event here keeps the scroll area from also scrolling on a wheel turn that
    // zoomed.
    if (handled) return true;
  }
  return QDialog::eventFilter(watched, event);
}
