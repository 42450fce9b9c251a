/*
 * Finds the pane behind an annotation scene and answers where annotations sit: which page
 * rectangle holds a point or a height, and which z value puts a new item on top. The page lookups
 * return an index into the caller's list, or nothing for a spot between pages.
 */
#include "views/annotation_host.h"

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <algorithm>

AnnotationHost* AnnotationHost::for_scene(const QGraphicsScene* scene) {
  if (!scene) return nullptr;
  for (QGraphicsView* view : scene->views()) {
    // A part that is not a widget names itself on the view it shows.
    if (auto* host = dynamic_cast<AnnotationHost*>(view->property("annotation_host").value<QObject*>()))
      return host;
    for (QWidget* w = view; w; w = w->parentWidget()) {
      if (auto* host = dynamic_cast<AnnotationHost*>(w)) return host;
    }
  }
  return nullptr;
}

namespace annotations {

std::optional<int> page_containing(const QList<QRectF>& rects, const QPointF& point) {
  for (int i = 0; i < rects.size(); ++i) {
    const QRectF& r = rects[i];
    // Edges count as inside, so a point on an edge shared by two pages goes to the lower index.
    if (point.x() >= r.left() && point.x() <= r.right() && point.y() >= r.top() && point.y() <= r.bottom())
      return i;
  }
  return std::nullopt;
}

std::optional<int> page_band_at(const QList<QRectF>& rects, double y) {
  for (int i = 0; i < rects.size(); ++i) {
    if (y >= rects[i].top() && y <= rects[i].bottom()) return i;
  }
  return std::nullopt;
}

std::optional<int> burn_page_of(const QList<QRectF>& rects, const QGraphicsItem* item) {
  // With pages at 0-100 and 100-200, a cover from 90 to 130 has its centre at 110 and goes to the
  // second page.
  const double y =
      item->type() == WhiteBoxItemType ? item->sceneBoundingRect().center().y() : item->scenePos().y();
  return page_band_at(rects, y);
}

bool is_annotation(const QGraphicsItem* item) {
  if (!item) return false;
  const int t = item->type();
  return t == TextItemType || t == WhiteBoxItemType || t == SignatureItemType;
}

double next_annotation_z(const QGraphicsScene* scene) {
  double z = 10.0;
  if (scene) {
    for (QGraphicsItem* item : scene->items()) {
      // A child's z orders it among its siblings, not against top-level items.
      if (item->parentItem() || !is_annotation(item)) continue;
      z = std::max(z, item->zValue());
    }
  }
  return z + 1.0;
}

}  // namespace annotations
