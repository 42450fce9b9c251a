#pragma once
// Turns a photographed signature by quarter turns, lets a frame be dragged
// tightly around it, asks for a name and writes the cropped part, at full
// resolution, to a PNG in the private temporary folder.
#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>

class QLineEdit;

namespace crop_geometry {
struct Layout {
  double scale = 1.0;
  QPoint offset;
};
// The starting frame: 78 % by 42 % of the image, centred (at least 40 x 30).
QRect preset_crop(const QSize& image);
Layout layout_for(const QSize& image, const QSize& canvas);
QRect image_to_widget(const QRect& r, const Layout& layout);
// "tl", "tr", "bl", "br", "l", "r", "t", "b", "move" or empty.
QString hit_test(const QPoint& p, const QRect& frame_in_widget, int handle = 10);
// The frame after dragging part by (dx, dy) image pixels from start.
QRect dragged(const QString& part, const QRect& start, int dx, int dy, const QSize& image);
}  // namespace crop_geometry

class CropCanvas : public QWidget {
  Q_OBJECT
 public:
  static constexpr int HANDLE = 10;
  explicit CropCanvas(QWidget* parent = nullptr);

  void set_image(const QImage& image);
  void rotate_90(bool clockwise = true);
  QImage cropped_image() const;
  QImage image() const { return image_; }
  QRect crop_rect;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void relayout();
  QImage image_;
  crop_geometry::Layout layout_;
  QString drag_part_;
  QPoint drag_origin_;
  QRect drag_start_;
};

class SignatureCropDialog : public QDialog {
  Q_OBJECT
 public:
  SignatureCropDialog(const QImage& image, QWidget* parent = nullptr, const QString& suggested_name = {},
                      std::function<QString(const QString&)> translate = {});
  void apply_crop();

  QString cropped_path;
  QString signature_name;
  CropCanvas* canvas = nullptr;
  QLineEdit* name_edit = nullptr;

 private:
  QString tx(const char* key) const;
  std::function<QString(const QString&)> tr_;
};
