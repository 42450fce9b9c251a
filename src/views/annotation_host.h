#pragma once
// What page annotations (texts, white covers, placed signatures) ask of the
// document pane that shows their scene: the page rectangles of the column and
// the document's change flag. The pane implements this; tests use a small fake.
#include <QList>
#include <QRectF>
#include <QString>
#include <optional>

class QGraphicsScene;
class QGraphicsItem;

class AnnotationHost {
 public:
  virtual ~AnnotationHost() = default;
  // Page rectangles of the laid-out column, in page order (scene units).
  virtual QList<QRectF> annotation_page_rects() const = 0;
  // Sets the unsaved-changes flag of the window's document (no-op without one).
  virtual void mark_document_changed() = 0;
  virtual void show_success_message(const QString& /*translated*/) {}
  virtual QString translate(const QString& key) const { return key; }

  // The host of the window that shows the scene (the first view whose window,
  // or one of its ancestors, implements this interface), or null.
  static AnnotationHost* for_scene(const QGraphicsScene* scene);
};

namespace annotations {

// Item types (QGraphicsItem::type) of the annotation items.
enum ItemType {
  TextItemType = 65536 + 101,
  WhiteBoxItemType = 65536 + 102,
  SignatureItemType = 65536 + 122,
};

// Keys of the annotation record kept in item data slot 1.
inline constexpr int kRecordSlot = 1;
// Linked text: offset from its cover, in item data slot 3.
inline constexpr int kCoverOffsetSlot = 3;

// The first rectangle that contains the point, or none.
std::optional<int> page_containing(const QList<QRectF>& rects, const QPointF& point);
// The first page whose vertical band (top to bottom, both included) holds y.
std::optional<int> page_band_at(const QList<QRectF>& rects, double y);
// The page the save burns an annotation onto: the band holding a cover's
// centre, or a text's or signature's position (its top edge).
std::optional<int> burn_page_of(const QList<QRectF>& rects, const QGraphicsItem* item);

bool is_annotation(const QGraphicsItem* item);
// Largest z among the scene's top-level covers, texts and signatures (at
// least 10), plus 1: a scene without annotations gives 11.
double next_annotation_z(const QGraphicsScene* scene);

}  // namespace annotations
