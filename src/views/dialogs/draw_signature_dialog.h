#pragma once
// A white pad to sign on with the mouse, trackpad or stylus; the ink is saved
// tightly cropped on a transparent background.
#include <QDialog>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QWidget>
#include <functional>

class SignatureCanvas : public QWidget {
  Q_OBJECT
 public:
  explicit SignatureCanvas(QWidget* parent = nullptr);

  void set_pen_width(double width);
  double pen_width() const { return pen_width_; }
  void clear();
  bool has_ink() const;
  // The finished strokes drawn into a transparent image cut to the ink plus
  // 16 units (within the pad); null without ink.
  QImage to_transparent_image() const;

  // The pad rectangle the saved image covers: the ink's bounds grown by 16 on
  // every side, cut to the pad.
  static QRectF ink_bounds(const QList<QList<QPointF>>& strokes, const QSizeF& pad);

  QList<QList<QPointF>> strokes;
  QList<QPointF> current_stroke;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  double pen_width_ = 3.0;
};

class DrawSignatureDialog : public QDialog {
  Q_OBJECT
 public:
  explicit DrawSignatureDialog(QWidget* parent = nullptr,
                               std::function<QString(const QString&)> translate = {});
  void use_signature();

  QString captured_path;
  SignatureCanvas* canvas = nullptr;

 private:
  std::function<QString(const QString&)> tr_;
};
