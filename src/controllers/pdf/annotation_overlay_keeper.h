#pragma once
// Keeps the page annotations (signatures, texts, white covers) across a new
// layout of the page column. Each is recorded against its page and rebuilt at
// the same page-relative place on that page's new rectangle, covers included,
// so a white-out stays over what it hides. When the layout follows a page
// operation, the column's page map says where each page went; a deleted page
// takes its annotations with it. Texts linked to a cover are linked again.
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "controllers/pdf/page_overlay_keeper.h"

class VeskSignatureItem;

class AnnotationOverlayKeeper : public PageOverlayKeeper {
 public:
  // on_signature_restored is called with each rebuilt signature in turn (the
  // window makes it its live signature).
  explicit AnnotationOverlayKeeper(std::function<void(VeskSignatureItem*)> on_signature_restored = {});

  void capture(PageViewController& pages) override;
  void restore(PageViewController& pages) override;
  void retain_parked(const std::set<int>& tokens) override;
  // How many annotations are kept off the pages (for an undo).
  int parked_count() const;

 private:
  struct SignatureRecord {
    QPixmap source;
    std::optional<QColor> stroke;
    QPointF rel;
    double scale = 1.0;
    double opacity = 1.0;
    int page = 0;
    double z = 0;
    bool revived = false;  // its page is already in the new numbering
  };
  struct TextRecord {
    QString text;
    QPointF rel;
    int page = 0;
    QFont font;
    QColor color;
    double z = 0;
    QVariantMap metadata;
    double text_width = -1;
    bool revived = false;
  };
  struct CoverRecord {
    // Position and size relative to its page; the scene position when it lies on no page.
    std::optional<int> page;
    QRectF rel_rect;
    QPointF scene_pos;
    QRectF rect;
    double z = 0;
    std::vector<int> linked_texts;  // indices into texts_
    bool revived = false;
  };
  struct Parked {
    std::vector<SignatureRecord> signatures;
    std::vector<TextRecord> texts;
    std::vector<CoverRecord> covers;
  };
  void take_parked(int token);

  std::function<void(VeskSignatureItem*)> on_signature_restored_;
  std::vector<SignatureRecord> signatures_;
  std::vector<TextRecord> texts_;
  std::vector<CoverRecord> covers_;
  int captured_page_count_ = 0;
  std::map<int, Parked> parked_;
};
