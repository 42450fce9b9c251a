#pragma once
// Photographs a signature on paper with a camera (webcam or a phone camera the
// system offers), inside a wide guide frame, then hands the photo to the crop
// dialog. Returns the cropped PNG's path and the typed name.
#include <QCameraDevice>
#include <QDialog>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class QCamera;
class QComboBox;
class QImageCapture;
class QLabel;
class QMediaCaptureSession;
class QPushButton;
class QVideoWidget;
class CameraPermissionGate;

// Phone and continuity cameras first, other cameras next, built-in FaceTime
// cameras last; then by description.
int camera_group(const QString& description);
QStringList sort_camera_descriptions(QStringList descriptions);

class SignatureGuideOverlay : public QWidget {
 public:
  explicit SignatureGuideOverlay(QWidget* parent = nullptr);
  // The guide frame for an overlay of the given size (empty below 40 x 40).
  static QRect frame_for(const QSize& size);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class CameraCaptureDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CameraCaptureDialog(QWidget* parent = nullptr,
                               std::function<QString(const QString&)> translate = {});
  ~CameraCaptureDialog() override;

  QString captured_path;
  QString signature_name;
  QImage pending_image;

  // The system's cameras (a seam: tests hand in an empty list).
  std::function<QList<QCameraDevice>()> video_inputs;

  void request_permission();
  void capture();
  void on_image_captured(int id, const QImage& image);
  void on_camera_error(const QString& text);
  void retake();

  void accept() override;
  void reject() override;

  QComboBox* camera_list = nullptr;
  QLabel* status_label = nullptr;
  QLabel* snapshot_label = nullptr;
  QPushButton* retake_button = nullptr;
  QPushButton* capture_button = nullptr;
  QPushButton* crop_button = nullptr;
  CameraPermissionGate* permission_gate = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void _populate_cameras();
  void _switch_camera(const QCameraDevice& device);
  void _stop_camera();
  void _on_capture_error(const QString& text);
  void _crop_and_continue();
  QString tx(const char* key) const;
  void align_guide();
  void set_status(const char* key);

  std::function<QString(const QString&)> tr_;
  QVideoWidget* video_ = nullptr;
  SignatureGuideOverlay* overlay_ = nullptr;
  QPointer<QCamera> camera_;
  QPointer<QImageCapture> capture_;
  QPointer<QMediaCaptureSession> session_;
};
