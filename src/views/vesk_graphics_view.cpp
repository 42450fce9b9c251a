/*
 * Shows a scene and stands between raw input and the items: a wheel turn, Delete or Backspace goes
 * to the handler functions first, and what they decline falls through to the view's own zoom or to
 * Qt's default handling. A handler that is not set is skipped. Both constructors share init(), and
 * a scale change made through this class's scale or resetTransform is announced by zoom_changed.
 */
#include "views/vesk_graphics_view.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QWheelEvent>

VeskGraphicsView::VeskGraphicsView(QWidget* parent) : QGraphicsView(parent) { init(); }

VeskGraphicsView::VeskGraphicsView(QGraphicsScene* scene, QWidget* parent) : QGraphicsView(scene, parent) {
  init();
}

void VeskGraphicsView::init() {
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setFocusPolicy(Qt::StrongFocus);
  QGraphicsView::setRenderHint(QPainter::Antialiasing, false);
  QGraphicsView::setRenderHint(QPainter::SmoothPixmapTransform, false);
  QGraphicsView::setRenderHint(QPainter::TextAntialiasing, true);
  setDragMode(QGraphicsView::NoDrag);
  // Keeps the scene point under the pointer in place while wheelEvent scales.
  setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
  setResizeAnchor(QGraphicsView::AnchorUnderMouse);
  setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
  setCacheMode(QGraphicsView::CacheNone);
  // Qt then does not restore the painter between items, so an item's paint must put back what it
  // changes.
  setOptimizationFlag(QGraphicsView::DontSavePainterState, true);
  setFrameShape(QFrame::NoFrame);
  setLayoutDirection(Qt::RightToLeft);
}

void VeskGraphicsView::setRenderHints(QPainter::RenderHints hints) {
  hints &= ~(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
  hints |= QPainter::TextAntialiasing;
  QGraphicsView::setRenderHints(hints);
}

void VeskGraphicsView::setRenderHint(QPainter::RenderHint hint, bool enabled) {
  // Only switching these two on is refused; switching them off goes through.
  if (enabled && (hint == QPainter::Antialiasing || hint == QPainter::SmoothPixmapTransform)) return;
  QGraphicsView::setRenderHint(hint, enabled);
}

void VeskGraphicsView::scale(qreal sx, qreal sy) {
  QGraphicsView::scale(sx, sy);
  viewport()->update();
  // Sends the total scale, not the step: two calls of 1.1 from 1.0 report 1.21.
  emit zoom_changed(transform().m11());
}

void VeskGraphicsView::resetTransform() {
  QGraphicsView::resetTransform();
  viewport()->update();
  emit zoom_changed(1.0);
}

void VeskGraphicsView::wheelEvent(QWheelEvent* event) {
  if (scene() && selected_item_wheel_handler) {
    const QList<QGraphicsItem*> selected = scene()->selectedItems();
    if (!selected.isEmpty() && selected_item_wheel_handler(selected.first(), event)) return;
  }
  if (event->modifiers() & Qt::ControlModifier) {
    // One event is one step whatever the size of its delta; a delta of 0 changes nothing but is
    // still taken, so it does not scroll. In and then out gives 1.1 * 0.9 = 0.99, not exactly the
    // old scale.
    const int dy = event->angleDelta().y();
    if (dy > 0) {
      scale(WHEEL_ZOOM_IN, WHEEL_ZOOM_IN);
    } else if (dy < 0) {
      scale(WHEEL_ZOOM_OUT, WHEEL_ZOOM_OUT);
    }
    event->accept();
    return;
  }
  QGraphicsView::wheelEvent(event);
}

void VeskGraphicsView::changeEvent(QEvent* event) {
  // A cached background keeps the colour it was first filled with: a new theme
  // would show only where the view grows.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) resetCachedContent();
  QGraphicsView::changeEvent(event);
}

void VeskGraphicsView::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const bool erase = key == Qt::Key_Delete || key == Qt::Key_Backspace;
  if (erase && delete_selected_text_items && delete_selected_text_items()) {
    clearFocus();
    setFocus();
    viewport()->update();
    event->accept();
    return;
  }
  // The keypad flag is masked out so that Delete on the numeric pad counts as plain; with Ctrl or
  // Shift held this step is skipped.
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if (erase && plain && remove_live_signature && remove_live_signature()) {
    viewport()->update();
    event->accept();
    return;
  }
  if (key == Qt::Key_Escape && scene()) {
    // A text in edit mode takes Escape itself; any other Escape only lets the
    // selected items go.
    QGraphicsView::keyPressEvent(event);
    if (!event->isAccepted() && !scene()->selectedItems().isEmpty()) {
      scene()->clearSelection();
      viewport()->update();
      event->accept();
    }
    return;
  }
  QGraphicsView::keyPressEvent(event);
}
