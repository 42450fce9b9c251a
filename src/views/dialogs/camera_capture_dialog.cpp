/*
 * Shows a live camera preview in a modal dialog, takes a still of a signature and passes it to the
 * crop dialog. The constructor builds the widgets and queues the permission request; a grant fills
 * the camera list and opens the selected device, while a denial leaves capture disabled. One set
 * of camera, capture and session objects is held at a time, and switching tears the old set down
 * before building the next. A still arrives asynchronously, is kept in pending_image and can then
 * be cropped or retaken. Accept, reject, close and destruction all stop the camera, so stopping
 * has to tolerate being repeated.
 */
#include "views/dialogs/camera_capture_dialog.h"

#include <QCamera>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QImageCapture>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <QVideoWidget>
#include <algorithm>
#include <exception>

#include "platform/guarded.h"
#include "platform/prompter.h"
#include "translations/translation_manager.h"
#include "utils/camera_permission.h"
#include "views/dialogs/signature_crop_dialog.h"

// Matches lower-cased substrings and tests the phone words before "facetime", so a name holding
// both lands in group 0. "iPhone Camera" gives 0, "USB Webcam" gives 1 and "FaceTime HD Camera"
// gives 2.
int camera_group(const QString& description) {
  const QString d = description.toLower();
  static const char* phone[] = {"iphone",   "ipad",  "continuity", "phone", "android",
                                "droidcam", "iriun", "epoccam",    "camo"};
  for (const char* word : phone)
    if (d.contains(QLatin1String(word))) return 0;
  return d.contains(QLatin1String("facetime")) ? 2 : 1;
}

// Sorts its own by-value copy, so the caller's list keeps its order. "FaceTime HD", "USB Webcam",
// "iPhone" come back as "iPhone", "USB Webcam", "FaceTime HD". Inside a group the comparison is
// case-sensitive, so "Beta" precedes "alpha".
QStringList sort_camera_descriptions(QStringList descriptions) {
  std::stable_sort(descriptions.begin(), descriptions.end(), [](const QString& a, const QString& b) {
    const int ga = camera_group(a), gb = camera_group(b);
    if (ga != gb) return ga < gb;
    return a < b;
  });
  return descriptions;
}

SignatureGuideOverlay::SignatureGuideOverlay(QWidget* parent) : QWidget(parent) {
  // Clicks fall through to the widgets beneath, as the overlay covers the whole video.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Qt must not fill the background first, or the area inside the frame would not stay clear for
  // the video.
  setAttribute(Qt::WA_NoSystemBackground);
}

// Takes 72% of the width and 28% of the height, truncated, and centres the result. A 640 x 360
// overlay gives 460 x 100 at (90, 130).
QRect SignatureGuideOverlay::frame_for(const QSize& size) {
  const int w = size.width(), h = size.height();
  if (w < 40 || h < 40) return {};
  const int fw = int(0.72 * w), fh = int(0.28 * h);
  return QRect((w - fw) / 2, (h - fh) / 2, fw, fh);
}

// The shade is painted as four bands around the frame, so the inside stays untouched. The bands
// must not overlap: the colour is translucent, and a doubled area would look darker.
void SignatureGuideOverlay::paintEvent(QPaintEvent*) {
  const QRect f = frame_for(size());
  if (f.isNull()) return;
  QPainter p(this);
  const QColor shade(15, 23, 42, 110);
  p.fillRect(QRect(0, 0, width(), f.top()), shade);
  // Edges are computed as top + height and left + width because QRect::bottom() and right() lie
  // one pixel short of that. With top 130 and height 100 this band starts at 230, while bottom()
  // would give 229.
  p.fillRect(QRect(0, f.top() + f.height(), width(), height() - f.top() - f.height()), shade);
  p.fillRect(QRect(0, f.top(), f.left(), f.height()), shade);
  p.fillRect(QRect(f.left() + f.width(), f.top(), width() - f.left() - f.width(), f.height()), shade);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(QStringLiteral("#38bdf8")), 2, Qt::DashLine));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(f, 8, 8);
}

// The key is the English text itself, decoded as UTF-8 because some keys contain an ellipsis or a
// dash. A translator given to the constructor takes precedence over the application-wide manager.
QString CameraCaptureDialog::tx(const char* key) const {
  const QString k = QString::fromUtf8(key);
  return tr_ ? tr_(k) : translation_manager.translate(k);
}

void CameraCaptureDialog::set_status(const char* key) { status_label->setText(tx(key)); }

CameraCaptureDialog::CameraCaptureDialog(QWidget* parent, std::function<QString(const QString&)> translate)
    : QDialog(parent), tr_(std::move(translate)) {
  // Can still be replaced after construction, since the first read happens in the queued
  // permission request and not in the constructor.
  video_inputs = [] { return QMediaDevices::videoInputs(); };
  setWindowTitle(tx("Capture signature from camera"));
  setModal(true);
  resize(760, 600);
  setLayoutDirection(parent ? parent->layoutDirection() : Qt::RightToLeft);
  setStyleSheet(
      QStringLiteral("QDialog { background: #f8fafc; } QLabel, QPushButton { font-family: Tahoma, Arial; }"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(12);
  auto* tip = new QLabel(
      tx("Keep a comfortable distance so the photo stays sharp. After capture you will crop the signature. "
         "Use the PC webcam, or a phone camera if Windows Phone Link / Mac Continuity Camera is available."));
  tip->setWordWrap(true);
  tip->setStyleSheet(QStringLiteral("color: #475569; font-size: 12px;"));
  layout->addWidget(tip);
  auto* camera_row = new QHBoxLayout;
  camera_row->addWidget(new QLabel(tx("Camera:")));
  camera_list = new QComboBox;
  camera_list->setMinimumWidth(260);
  camera_row->addWidget(camera_list, 1);
  layout->addLayout(camera_row);

  auto* preview = new QWidget;
  preview->setMinimumHeight(360);
  auto* preview_layout = new QVBoxLayout(preview);
  preview_layout->setContentsMargins(0, 0, 0, 0);
  video_ = new QVideoWidget(preview);
  video_->setStyleSheet(
      QStringLiteral("background: #0f172a; border-radius: 10px; border: 1px solid #1e293b;"));
  preview_layout->addWidget(video_);
  // A sibling of the video inside the preview widget and deliberately not in its layout, which
  // would place the two one below the other. align_guide() gives it its geometry instead.
  overlay_ = new SignatureGuideOverlay(preview);
  layout->addWidget(preview, 1);

  snapshot_label = new QLabel;
  snapshot_label->setAlignment(Qt::AlignCenter);
  snapshot_label->setMinimumHeight(100);
  snapshot_label->setStyleSheet(
      QStringLiteral("background: white; border: 1px dashed #cbd5e1; border-radius: 8px;"));
  snapshot_label->hide();
  layout->addWidget(snapshot_label);
  status_label = new QLabel(tx("Requesting camera permission…"));
  status_label->setStyleSheet(QStringLiteral("color: #64748b; font-size: 12px;"));
  layout->addWidget(status_label);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  const QString primary = QStringLiteral(
      "QPushButton { background: #3a5a78; color: white; padding: 8px 16px; border-radius: 8px; font-weight: "
      "500; }"
      "QPushButton:hover { background: #4a6a88; } QPushButton:disabled { background: #94a3b8; color: "
      "#e2e8f0; }");
  retake_button = new QPushButton(tx("Retake"));
  capture_button = new QPushButton(tx("Capture photo"));
  capture_button->setStyleSheet(primary);
  crop_button = new QPushButton(tx("Crop & continue"));
  crop_button->setStyleSheet(primary);
  auto* cancel = new QPushButton(tx("Cancel"));
  // Capture becomes available once a camera has been started, retake and crop once a photo exists.
  for (QPushButton* b : {retake_button, capture_button, crop_button}) b->setEnabled(false);
  buttons->addWidget(retake_button);
  buttons->addWidget(capture_button);
  buttons->addWidget(crop_button);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, this, &CameraCaptureDialog::reject);
  connect(retake_button, &QPushButton::clicked, this,
          [this] { platform::guarded("CAMERA", [this] { retake(); }); });
  connect(capture_button, &QPushButton::clicked, this,
          [this] { platform::guarded("CAMERA", [this] { capture(); }); });
  connect(crop_button, &QPushButton::clicked, this,
          [this] { platform::guarded("CAMERA", [this] { _crop_and_continue(); }); });
  // The "No camera found" row carries no device data, so this check keeps it from reaching
  // _switch_camera().
  connect(camera_list, &QComboBox::currentIndexChanged, this, [this](int index) {
    const QVariant device = camera_list->itemData(index);
    if (device.canConvert<QCameraDevice>() && !device.value<QCameraDevice>().isNull())
      platform::guarded("CAMERA", [&] { _switch_camera(device.value<QCameraDevice>()); });
  });

  permission_gate = new CameraPermissionGate(this);
  // The zero timeout runs the request from the event loop, after construction has finished. With
  // this as context, Qt drops the call if the dialog is destroyed first.
  QTimer::singleShot(0, this, [this] { platform::guarded("CAMERA", [this] { request_permission(); }); });
}

CameraCaptureDialog::~CameraCaptureDialog() { _stop_camera(); }

void CameraCaptureDialog::request_permission() {
  set_status("Requesting camera permission…");
  capture_button->setEnabled(false);
  // The answer may come after the dialog is gone. The QPointer is then null and both callbacks
  // return without touching it.
  QPointer<CameraCaptureDialog> self(this);
  permission_gate->request(
      [self] {
        if (!self) return;
        self->_populate_cameras();
        self->align_guide();
        // The device has to be opened explicitly here, because _populate_cameras() blocks the
        // combo box signal that would otherwise do it.
        const QVariant device = self->camera_list->currentData();
        if (device.canConvert<QCameraDevice>() && !device.value<QCameraDevice>().isNull())
          self->_switch_camera(device.value<QCameraDevice>());
      },
      [self] {
        if (!self) return;
        self->capture_button->setEnabled(false);
        self->set_status("Camera access was denied");
        show_camera_permission_denied_dialog(self, self->tr_);
      });
}

void CameraCaptureDialog::_populate_cameras() {
  // Adding the first item to an empty combo box already selects it, so without the blocker the
  // index handler would start a camera while the list is still being filled.
  const QSignalBlocker block(camera_list);
  camera_list->clear();
  const QList<QCameraDevice> devices = video_inputs ? video_inputs() : QList<QCameraDevice>();
  if (devices.isEmpty()) {
    camera_list->addItem(tx("No camera found"));
    capture_button->setEnabled(false);
    set_status("No camera found");
    return;
  }
  QStringList names;
  for (const QCameraDevice& d : devices) names.append(d.description());
  // Maps sorted names back to devices. Each match is taken out of this list, so two cameras both
  // called "USB Webcam" get a row each with their own device and not the same device twice.
  QList<QCameraDevice> left = devices;
  for (const QString& name : sort_camera_descriptions(names)) {
    for (int i = 0; i < left.size(); ++i)
      if (left[i].description() == name) {
        camera_list->addItem(name, QVariant::fromValue(left[i]));
        left.removeAt(i);
        break;
      }
  }
  camera_list->setCurrentIndex(0);
}

// Also serves to reopen the same device after a cancelled crop. Device errors come later through
// errorOccurred; the catch block handles only exceptions thrown during setup.
void CameraCaptureDialog::_switch_camera(const QCameraDevice& device) {
  _stop_camera();
  try {
    auto* camera = new QCamera(device, this);
    auto* capture = new QImageCapture(this);
    auto* session = new QMediaCaptureSession(this);
    session->setCamera(camera);
    session->setImageCapture(capture);
    session->setVideoOutput(video_);
    connect(capture, &QImageCapture::imageCaptured, this, [this](int id, const QImage& image) {
      platform::guarded("CAMERA", [&] { on_image_captured(id, image); });
    });
    connect(capture, &QImageCapture::errorOccurred, this,
            [this](int, QImageCapture::Error, const QString& text) {
              platform::guarded("CAMERA", [&] { _on_capture_error(text); });
            });
    connect(camera, &QCamera::errorOccurred, this, [this](QCamera::Error, const QString& text) {
      platform::guarded("CAMERA", [&] { on_camera_error(text); });
    });
    // The members are set before start(), so that _stop_camera() in the catch block can find and
    // release the objects if a later step throws.
    camera_ = camera;
    capture_ = capture;
    session_ = session;
    camera->start();
    set_status("Place the signature inside the blue frame, then capture");
    capture_button->setEnabled(true);
    align_guide();
  } catch (const std::exception& e) {
    _stop_camera();
    set_status("Failed to open camera");
    platform::prompter().warning(
        this, tx("Warning"),
        tx("Failed to open camera") + QStringLiteral(": ") + QString::fromUtf8(e.what()));
  }
}

// Moves the pointers into locals and clears the members first, so a repeated or nested call finds
// nothing left to stop.
void CameraCaptureDialog::_stop_camera() {
  QPointer<QCamera> camera = camera_;
  QPointer<QImageCapture> capture = capture_;
  QPointer<QMediaCaptureSession> session = session_;
  camera_.clear();
  capture_.clear();
  session_.clear();
  // Disconnecting comes before stop(), so neither a late image nor an error raised by the shutdown
  // reaches the dialog.
  if (capture) capture->disconnect(this);
  if (camera) {
    camera->disconnect(this);
    camera->stop();
  }
  if (session) {
    // The session lets go of camera, capture and video output before it is deleted; video_ lives
    // on and is reused by the next session.
    session->setCamera(nullptr);
    session->setImageCapture(nullptr);
    session->setVideoOutput(nullptr);
    // deleteLater() leaves the objects alive until control returns to the event loop, so one that
    // is still emitting a signal is not destroyed under its own call.
    session->deleteLater();
  }
  if (capture) capture->deleteLater();
  if (camera) camera->deleteLater();
}

// Only starts the capture. The result comes back through on_image_captured() or
// _on_capture_error(), and both enable the button again. When the camera is not ready, the button
// is left as it was so the user can retry.
void CameraCaptureDialog::capture() {
  if (!capture_ || !capture_->isReadyForCapture()) {
    set_status("Camera is not ready yet");
    return;
  }
  capture_button->setEnabled(false);
  set_status("Capturing…");
  capture_->capture();
}

void CameraCaptureDialog::on_image_captured(int, const QImage& image) {
  // A failed shot leaves an earlier pending_image and its thumbnail in place.
  if (image.isNull()) {
    capture_button->setEnabled(true);
    set_status("Capture failed");
    return;
  }
  // A deep copy, so the photo does not depend on the buffer behind the signal's image.
  pending_image = image.copy();
  // Only the thumbnail is scaled, a 1920 x 1080 photo to about 284 x 160; the crop dialog gets the
  // full resolution.
  snapshot_label->setPixmap(
      QPixmap::fromImage(pending_image.scaled(480, 160, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  snapshot_label->show();
  for (QPushButton* b : {retake_button, crop_button, capture_button}) b->setEnabled(true);
  set_status("Photo captured — crop it or retake");
}

void CameraCaptureDialog::_on_capture_error(const QString& text) {
  capture_button->setEnabled(true);
  set_status("Capture failed");
  platform::prompter().warning(this, tx("Warning"), text.isEmpty() ? tx("Capture failed") : text);
}

// Sorts errors by their text: wording about permission leads to the permission help dialog,
// anything else to a plain warning, with a general message when the text is empty.
void CameraCaptureDialog::on_camera_error(const QString& text) {
  const QString lower = text.toLower();
  if (lower.contains(QLatin1String("not granted")) || lower.contains(QLatin1String("permission")) ||
      lower.contains(QLatin1String("denied"))) {
    set_status("Camera access was denied");
    show_camera_permission_denied_dialog(this, tr_);
    return;
  }
  set_status("Failed to open camera");
  platform::prompter().warning(this, tx("Warning"), text.isEmpty() ? tx("Failed to open camera") : text);
}

// Discards the photo only. Capturing does not stop the camera, so the preview needs no restart.
void CameraCaptureDialog::retake() {
  pending_image = QImage();
  snapshot_label->clear();
  snapshot_label->hide();
  retake_button->setEnabled(false);
  crop_button->setEnabled(false);
  set_status("Place the signature inside the blue frame, then capture");
}

void CameraCaptureDialog::_crop_and_continue() {
  if (pending_image.isNull()) return;
  // The camera is released while the user crops and reopened below if cropping is cancelled.
  // pending_image survives a cancel, so the same photo can be cropped again.
  _stop_camera();
  SignatureCropDialog crop(pending_image, this, {}, tr_);
  if (platform::prompter().exec_dialog(&crop) != QDialog::Accepted) {
    const QVariant device = camera_list->currentData();
    if (device.canConvert<QCameraDevice>() && !device.value<QCameraDevice>().isNull())
      _switch_camera(device.value<QCameraDevice>());
    return;
  }
  // Both results are copied before accept(), since the crop dialog is a local and callers read
  // them once this dialog closes.
  captured_path = crop.cropped_path;
  signature_name = crop.signature_name;
  accept();
}

void CameraCaptureDialog::accept() {
  _stop_camera();
  QDialog::accept();
}

void CameraCaptureDialog::reject() {
  _stop_camera();
  QDialog::reject();
}

// QDialog::closeEvent() calls reject() on a visible dialog, so the camera is stopped twice on this
// path; the second call finds cleared pointers.
void CameraCaptureDialog::closeEvent(QCloseEvent* event) {
  _stop_camera();
  QDialog::closeEvent(event);
}

// Overlay and video share a parent, so the geometry can be copied without mapping. raise() keeps
// the frame above the video in the stacking order.
void CameraCaptureDialog::align_guide() {
  if (!overlay_ || !video_) return;
  overlay_->setGeometry(video_->geometry());
  overlay_->raise();
}

void CameraCaptureDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  align_guide();
}

void CameraCaptureDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Queued so that the layout has settled and the video has its final geometry.
  QTimer::singleShot(0, this, [this] { align_guide(); });
}
