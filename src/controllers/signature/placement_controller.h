#pragma once
// Puts a processed signature on the current page, sized from the page width,
// centred in the view and kept inside the page, and ends its live state.
#include <QObject>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

class SignatureWindow;
class VeskSignatureItem;

class SignaturePlacementController : public QObject {
  Q_OBJECT
 public:
  static constexpr double INITIAL_WIDTH_RATIO = 0.2;
  static constexpr double MIN_INITIAL_SCALE = 0.05;
  static constexpr double MAX_INITIAL_SCALE = 1.5;

  explicit SignaturePlacementController(SignatureWindow& window, QObject* parent = nullptr);

  // The new item (now live), or null when nothing was placed.
  VeskSignatureItem* add_signature_to_current_page(const QPixmap& pixmap);
  void commit_current_signature();

  // 0.2 of the page width over the image width, within 0.05..1.5.
  static double initial_scale(double page_width, int pixmap_width);
  // Top left of an item of the given size centred on centre, moved inside the
  // page (its left or top edge on the page's when it is larger).
  static QPointF place_inside(const QPointF& centre, const QSizeF& size, const QRectF& page);

 private:
  SignatureWindow& w_;
};
