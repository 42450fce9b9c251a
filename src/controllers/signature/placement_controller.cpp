/*
 * Sizes a signature pixmap for the current page, puts it into the scene as the window's live
 * signature, and later ends that live state. Two static helpers do the arithmetic without touching
 * the window. At most one item is live at a time through the window's pointer; committing clears
 * the pointer and leaves the item in the scene.
 */
#include "controllers/signature/placement_controller.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <algorithm>

#include "controllers/annotation_controller.h"
#include "controllers/signature/signature_window.h"
#include "views/vesk_signature_item.h"

SignaturePlacementController::SignaturePlacementController(SignatureWindow& window, QObject* parent)
    : QObject(parent), w_(window) {}

double SignaturePlacementController::initial_scale(double page_width, int pixmap_width) {
  // On a page 600 wide, an image of 400 gets 120 / 400 = 0.3, while one of 50 would get 2.4 and is
  // held at 1.5. A width of 0 counts as 1, which avoids a division by zero.
  const double scale = (INITIAL_WIDTH_RATIO * page_width) / std::max(pixmap_width, 1);
  return std::clamp(scale, MIN_INITIAL_SCALE, MAX_INITIAL_SCALE);
}

QPointF SignaturePlacementController::place_inside(const QPointF& centre, const QSizeF& size,
                                                   const QRectF& page) {
  double x = centre.x() - size.width() / 2.0;
  double y = centre.y() - size.height() / 2.0;
  // On a page from 0 to 600, an item 120 wide centred at 580 would start at 520 and is moved to
  // 480.
  x = std::max(page.left(), std::min(x, page.right() - size.width()));
  y = std::max(page.top(), std::min(y, page.bottom() - size.height()));
  return {x, y};
}

VeskSignatureItem* SignaturePlacementController::add_signature_to_current_page(const QPixmap& pixmap) {
  AnnotationWindow& a = w_.annotations();
  QGraphicsScene* scene = a.annotation_scene();
  const QList<QRectF> pages = a.annotation_page_rects();
  if (pixmap.isNull() || !scene || pages.isEmpty()) return nullptr;
  // Must come before the index is read, so that the signature lands on the page in view.
  a.make_viewport_page_current();
  const int page = a.current_page_index();
  if (page < 0 || page >= pages.size()) return nullptr;
  const QRectF rect = pages[page];

  auto* item = new VeskSignatureItem(pixmap);
  const double scale = initial_scale(rect.width(), pixmap.width());
  item->setScale(scale);
  QPointF centre = rect.center();
  if (QGraphicsView* view = a.annotation_view())
    centre = view->mapToScene(view->viewport()->rect()).boundingRect().center();
  const QSizeF size(pixmap.width() * scale, pixmap.height() * scale);
  item->setPos(place_inside(centre, size, rect));
  item->page_index = page;
  // Above the covers and texts already there, as the save burns it after them.
  item->setZValue(annotations::next_annotation_z(scene));
  scene->addItem(item);
  w_.set_live_signature(item);
  a.mark_document_changed();
  return item;
}

void SignaturePlacementController::commit_current_signature() {
  VeskSignatureItem* item = w_.live_signature();
  AnnotationWindow& a = w_.annotations();
  if (!item || a.annotation_page_rects().isEmpty()) return;
  // The index counts from 0; the message adds 1.
  const int page = item->page_index;
  w_.set_live_signature(nullptr);
  a.mark_document_changed();
  // Fixed on the page, not yet in the file: the save writes it and says so.
  a.show_status_message(w_.t(QStringLiteral("Signature fixed on page"))
                            .replace(QStringLiteral("{page}"), QString::number(page + 1)),
                        2000);
}
