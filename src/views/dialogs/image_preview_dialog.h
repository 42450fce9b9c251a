#pragma once
// A modal, view-only preview of an image file with zoom buttons, fit, actual
// size, pinch and Ctrl/⌘ with the wheel. It leaves the window's document alone.
//
// The scaled image is capped (MAX_SCALED_SIDE pixels a side and about
// MAX_SCALED_PIXELS in all): a large photo lowers its own largest zoom, so the
// top zoom of a big image cannot exhaust memory.
#include <QDialog>
#include <QPixmap>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;

class ImagePreviewDialog : public QDialog {
  Q_OBJECT
 public:
  using Translator = std::function<QString(const QString&)>;

  static constexpr double _MIN_ZOOM = 0.1;
  static constexpr double _MAX_ZOOM = 12.0;
  static constexpr double _ZOOM_STEP = 1.2;
  static constexpr int MAX_SCALED_SIDE = 16384;
  static constexpr double MAX_SCALED_PIXELS = 100.0e6;

  ImagePreviewDialog(const QString& file_path, Translator translator, QWidget* parent = nullptr);

  // The largest zoom for an image of this size (at most _MAX_ZOOM).
  static double max_zoom_for(QSize image_size);
  // "619%": the zoom in whole percent, halves to the even neighbour.
  static QString percent_text(double zoom);

  void set_zoom(double zoom);
  void zoom_in() { set_zoom(_zoom * _ZOOM_STEP); }
  void zoom_out() { set_zoom(_zoom / _ZOOM_STEP); }
  void actual_size() { set_zoom(1.0); }
  void fit();

  bool has_image() const { return !source_.isNull(); }
  double zoom() const { return _zoom; }
  double fit_zoom() const { return _fit_zoom; }
  double max_zoom() const { return max_zoom_; }
  QSize shown_size() const;

  QLabel* title_label = nullptr;
  QLabel* zoom_label = nullptr;
  QLabel* image_label = nullptr;
  QPushButton* zoom_out_btn = nullptr;
  QPushButton* zoom_in_btn = nullptr;
  QPushButton* fit_btn = nullptr;
  QPushButton* actual_btn = nullptr;
  QScrollArea* scroll_area = nullptr;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString t(const QString& key) const { return translate_ ? translate_(key) : key; }
  void load_image();
  void set_buttons_enabled(bool enabled);
  bool handle_gesture(QEvent* event);
  bool handle_wheel(QEvent* event);

  QString file_path_;
  Translator translate_;
  QPixmap source_;
  double _zoom = 1.0;
  double _fit_zoom = 1.0;
  double _pinch_base_zoom = 1.0;
  double max_zoom_ = _MAX_ZOOM;
};
