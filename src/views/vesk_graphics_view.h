#pragma once
// The page view: a QGraphicsView that keeps pages crisp (no antialiasing or
// smoothing, whoever asks; rasters are made at screen resolution instead),
// reports every scale change, zooms with Ctrl+wheel and lets the selected
// annotation take wheel and delete keys first.
#include <QGraphicsView>
#include <functional>

class VeskGraphicsView : public QGraphicsView {
  Q_OBJECT
 public:
  static constexpr double WHEEL_ZOOM_IN = 1.1;
  static constexpr double WHEEL_ZOOM_OUT = 0.9;

  explicit VeskGraphicsView(QWidget* parent = nullptr);
  explicit VeskGraphicsView(QGraphicsScene* scene, QWidget* parent = nullptr);

  // QGraphicsView's are not virtual: callers that must keep these rules hold
  // the view as a VeskGraphicsView.
  void setRenderHints(QPainter::RenderHints hints);
  void setRenderHint(QPainter::RenderHint hint, bool enabled = true);
  void scale(qreal sx, qreal sy);
  void resetTransform();

  // Filled in by the annotation items. The wheel handler receives the first
  // selected item and returns true when it took the event; the delete handler
  // removes the selected text annotations that are not being edited and
  // returns true when it removed any (Delete and Backspace; Escape only
  // deselects).
  std::function<bool(QGraphicsItem* item, QWheelEvent* event)> selected_item_wheel_handler;
  std::function<bool()> delete_selected_text_items;
  // Delete or Backspace that removed no text: removes the window's live
  // signature unless another item holds the key; true when it did. The
  // window's own Delete shortcut never sees the key while the view has the
  // focus.
  std::function<bool()> remove_live_signature;

 signals:
  void zoom_changed(double scale);

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void init();
};
