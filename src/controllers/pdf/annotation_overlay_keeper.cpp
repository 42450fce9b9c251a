/*
 * Records the signatures, texts and covers found in a page column's scene, then builds new items
 * from those records on the column's new page rectangles. capture fills one list for each kind,
 * and restore places what they hold and empties them. Records whose page was deleted are parked
 * under a token, where a later restore can revive them or retain_parked can drop them. Links from
 * covers to texts are held as indices into the text list, so each step that moves texts must keep
 * their order or translate the indices.
 */
#include "controllers/pdf/annotation_overlay_keeper.h"

#include <QGraphicsScene>
#include <QTextDocument>
#include <algorithm>

#include "controllers/pdf/page_view_controller.h"
#include "platform/guarded.h"
#include "views/annotation_host.h"
#include "views/vesk_signature_item.h"
#include "views/vesk_text_item.h"
#include "views/white_box_item.h"

namespace {

// A rectangle's index in this list is the page number that the records hold.
QList<QRectF> page_rects(const PageViewController& pages) {
  QList<QRectF> rects;
  for (const PageItem& p : pages.state().page_items) rects.append(p.rect);
  return rects;
}

// A rectangle without area gives no usable fraction, so the point counts as its middle.
QPointF relative(const QRectF& rect, const QPointF& point) {
  if (rect.width() <= 0 || rect.height() <= 0) return {0.5, 0.5};
  return PageViewController::relative_position(rect, point);
}

}  // namespace

AnnotationOverlayKeeper::AnnotationOverlayKeeper(
    std::function<void(VeskSignatureItem*)> on_signature_restored)
    : on_signature_restored_(std::move(on_signature_restored)) {}

void AnnotationOverlayKeeper::capture(PageViewController& pages) {
  // Emptied before the early return below, so that a capture without a scene or pages leaves no
  // older records for restore to place.
  signatures_.clear();
  texts_.clear();
  covers_.clear();
  QGraphicsScene* scene = pages.scene();
  const QList<QRectF> rects = page_rects(pages);
  captured_page_count_ = rects.size();
  if (!scene || rects.isEmpty()) return;
  // The list is not empty here, so the upper bound is at least 0, as clamp needs. With 3 pages, a
  // current page number of 7 becomes 2.
  const int current = std::clamp(pages.state().current_page_number, 0, int(rects.size()) - 1);

  // These run parallel to texts_ and covers_: an item's position here is the index of its record
  // there.
  QList<VeskTextItem*> text_items;
  QList<WhiteBoxItem*> cover_items;
  // Bottom item first. Items of equal z stack in the order they were added, so restoring a list in
  // this order keeps the stacking within each kind.
  for (QGraphicsItem* item : scene->items(Qt::AscendingOrder)) {
    // Only top-level items are recorded, as a child's place depends on its parent.
    if (item->parentItem()) continue;
    if (item->type() == VeskSignatureItem::Type) {
      auto* sig = static_cast<VeskSignatureItem*>(item);
      // The page it lies on, as the save sees it; the page of placement when it lies on none.
      std::optional<int> page = annotations::burn_page_of(rects, sig);
      if (!page) page = sig->page_index >= 0 && sig->page_index < rects.size() ? sig->page_index : current;
      const auto [rx, ry] = sig->get_relative_position(rects[*page]);
      SignatureRecord r;
      r.source = sig->source_pixmap();
      // Left empty for a signature without a stroke colour of its own, so restore sets none.
      if (sig->has_custom_stroke_color()) r.stroke = sig->stroke_color();
      r.rel = QPointF(rx, ry);
      r.scale = sig->scale();
      r.opacity = sig->own_opacity();
      r.page = *page;
      r.z = sig->zValue();
      signatures_.push_back(std::move(r));
    } else if (item->type() == VeskTextItem::Type) {
      auto* text = static_cast<VeskTextItem*>(item);
      const QRectF bounds = text->sceneBoundingRect();
      // The page holding its centre, else the one whose band holds its top
      // (where the save burns it). Its place comes from where it lies: the
      // record may predate a move (a text put onto a cover while editing).
      std::optional<int> page = annotations::page_containing(rects, bounds.center());
      if (!page) page = annotations::burn_page_of(rects, text);
      TextRecord r;
      r.metadata = text->annotation_record();
      if (page) {
        r.page = *page;
        r.rel = relative(rects[*page], text->scenePos());
      } else {
        // On no page there is no rectangle to measure against: the place in the text's own record
        // is used, or the page's middle when it has none.
        r.page = current;
        const bool stored = r.metadata.contains("rel_x") && r.metadata.contains("rel_y");
        r.rel = stored ? QPointF(r.metadata["rel_x"].toDouble(), r.metadata["rel_y"].toDouble())
                       : QPointF(0.5, 0.5);
      }
      r.text = text->toPlainText();
      r.font = text->font();
      r.color = text->defaultTextColor();
      r.z = text->zValue();
      r.text_width = text->textWidth();
      texts_.push_back(std::move(r));
      text_items.append(text);
    } else if (item->type() == WhiteBoxItem::Type) {
      auto* cover = static_cast<WhiteBoxItem*>(item);
      const QRectF bounds = cover->sceneBoundingRect();
      CoverRecord r;
      r.page = annotations::burn_page_of(rects, cover);
      // Unlike the other kinds, a cover on no page gets no substitute page and keeps its scene
      // position. On a page 600 wide, a cover 150 wide is recorded as 0.25; the lower limit of 1.0
      // keeps the division from meeting zero.
      if (r.page) {
        const QRectF& page = rects[*r.page];
        const QPointF top_left = relative(page, bounds.topLeft());
        r.rel_rect = QRectF(top_left.x(), top_left.y(), bounds.width() / std::max(1.0, page.width()),
                            bounds.height() / std::max(1.0, page.height()));
      }
      r.scene_pos = cover->scenePos();
      r.rect = cover->rect();
      r.z = cover->zValue();
      covers_.push_back(std::move(r));
      cover_items.append(cover);
    }
  }
  // A second pass, because a cover can come before its texts in stacking order, when their indices
  // are not known yet. A linked text that was not recorded is left out.
  for (int c = 0; c < cover_items.size(); ++c) {
    for (VeskTextItem* text : cover_items[c]->linked_texts()) {
      const int index = text_items.indexOf(text);
      if (index >= 0) covers_[c].linked_texts.push_back(index);
    }
  }
}

void AnnotationOverlayKeeper::take_parked(int token) {
  auto it = parked_.find(token);
  if (it == parked_.end()) return;
  Parked parked = std::move(it->second);
  parked_.erase(it);
  // Taken before the parked texts are appended. With 4 captured texts, a parked cover's link to
  // text 1 becomes 5.
  const int offset = int(texts_.size());
  for (SignatureRecord& r : parked.signatures) {
    r.revived = true;
    signatures_.push_back(std::move(r));
  }
  for (TextRecord& r : parked.texts) {
    r.revived = true;
    texts_.push_back(std::move(r));
  }
  for (CoverRecord& r : parked.covers) {
    r.revived = true;
    for (int& index : r.linked_texts) index += offset;
    covers_.push_back(std::move(r));
  }
}

void AnnotationOverlayKeeper::retain_parked(const std::set<int>& tokens) {
  for (auto it = parked_.begin(); it != parked_.end();) {
    if (tokens.count(it->first))
      ++it;
    else
      it = parked_.erase(it);
  }
}

int AnnotationOverlayKeeper::parked_count() const {
  int count = 0;
  for (const auto& [token, p] : parked_) count += int(p.signatures.size() + p.texts.size() + p.covers.size());
  return count;
}

void AnnotationOverlayKeeper::restore(PageViewController& pages) {
  const int park = pages.overlay_park_token();
  // A token of 0 asks for nothing. Reviving comes first, so the loops below place revived and
  // captured records alike and removed_text is sized for both.
  if (const int revive = pages.overlay_revive_token()) take_parked(revive);
  // What a removed page carried is kept for an undo when the column asks so.
  Parked removed;
  // For each text, its index in removed.texts, or -1 when it was not put there.
  std::vector<int> removed_text(texts_.size(), -1);
  const auto finish = [&] {
    if (park && (!removed.signatures.empty() || !removed.texts.empty() || !removed.covers.empty()))
      parked_[park] = std::move(removed);
    signatures_.clear();
    texts_.clear();
    covers_.clear();
  };

  QGraphicsScene* scene = pages.scene();
  const QList<QRectF> rects = page_rects(pages);
  if (!scene || rects.isEmpty()) {
    // No page is left: everything was on a removed page.
    if (park) {
      // All records move over in their order, so the covers' text indices stay right without
      // translation.
      for (SignatureRecord& r : signatures_) removed.signatures.push_back(std::move(r));
      for (TextRecord& r : texts_) removed.texts.push_back(std::move(r));
      for (CoverRecord& r : covers_) removed.covers.push_back(std::move(r));
      // The mark holds for one restore only; take_parked sets it again when the records come back.
      for (auto& r : removed.signatures) r.revived = false;
      for (auto& r : removed.texts) r.revived = false;
      for (auto& r : removed.covers) r.revived = false;
    }
    finish();
    return;
  }
  const std::optional<OverlayPageMap>& map = pages.overlay_page_map();
  // The new index of a recorded page: nothing when the page was deleted; a
  // page the column no longer reaches goes on its last page rather than off
  // every page. A revived record's page needs no mapping.
  auto new_page = [&](int old, bool revived) -> std::optional<int> {
    std::optional<int> index = old;
    // A page at or beyond the old page count keeps its number and is only clamped: with 5 pages
    // now, 7 becomes 4.
    if (!revived && map && old < map->old_page_count()) index = (*map)(old);
    if (!index) return std::nullopt;
    return std::clamp(*index, 0, int(rects.size()) - 1);
  };

  for (const SignatureRecord& r : signatures_) {
    platform::guarded("LAYOUT", [&] {
      const std::optional<int> page = new_page(r.page, r.revived);
      if (!page) {
        if (park) removed.signatures.push_back(r);
        return;
      }
      auto* sig = new VeskSignatureItem(r.source);
      sig->setScale(r.scale);
      sig->setOpacity(r.opacity);
      sig->setZValue(r.z);
      sig->page_index = *page;
      if (r.stroke && r.stroke->isValid()) sig->set_stroke_color(*r.stroke);
      sig->setPos(PageViewController::scene_position(rects[*page], r.rel));
      sig->setData(2, r.rel.x());
      sig->setData(3, r.rel.y());
      scene->addItem(sig);
      // Called last, so the receiver gets a signature already placed and in the scene.
      if (on_signature_restored_) on_signature_restored_(sig);
    });
  }

  // Indexed like texts_ and filled before the covers are built, since they link to these items. An
  // entry stays null when its text's page is gone.
  std::vector<VeskTextItem*> restored_texts(texts_.size(), nullptr);
  removed_text.assign(texts_.size(), -1);
  for (size_t i = 0; i < texts_.size(); ++i) {
    const TextRecord& r = texts_[i];
    platform::guarded("LAYOUT", [&] {
      const std::optional<int> page = new_page(r.page, r.revived);
      if (!page) {
        if (park) {
          // Read before the append, so it is the index the record is about to get. If texts 1 and
          // 3 of four are removed, the table reads -1, 0, -1, 1.
          removed_text[i] = int(removed.texts.size());
          removed.texts.push_back(r);
        }
        return;
      }
      auto* text = new VeskTextItem(r.text);
      text->setFont(r.font);
      text->document()->setDefaultFont(r.font);
      text->setDefaultTextColor(r.color);
      text->setCursor(Qt::OpenHandCursor);
      // A width that is not positive means none was fixed, so the new item keeps its default.
      if (r.text_width > 0) text->setTextWidth(r.text_width);
      const QRectF& rect = rects[*page];
      text->setPos(PageViewController::scene_position(rect, r.rel));
      text->page_rect = rect;
      text->setZValue(r.z);
      text->setData(annotations::kRecordSlot, r.metadata);
      if (r.metadata.contains("alignment"))
        text->apply_alignment_from_value(r.metadata["alignment"].toInt());
      else
        text->apply_text_alignment();
      scene->addItem(text);
      // The record names the new place (a page operation may have moved the page).
      text->sync_annotation_metadata(rect);
      restored_texts[i] = text;
    });
  }

  for (const CoverRecord& r : covers_) {
    platform::guarded("LAYOUT", [&] {
      auto* cover = static_cast<WhiteBoxItem*>(nullptr);
      if (r.page) {
        const std::optional<int> page = new_page(*r.page, r.revived);
        if (!page) {
          if (park) {
            // A copy, whose links are rewritten to count within removed.texts: in the example
            // above, a link to text 3 becomes 1. Links to texts that stay on a page are dropped.
            CoverRecord kept = r;
            kept.linked_texts.clear();
            for (int index : r.linked_texts)
              if (removed_text[size_t(index)] >= 0) kept.linked_texts.push_back(removed_text[size_t(index)]);
            removed.covers.push_back(std::move(kept));
          }
          return;
        }
        const QRectF& rect = rects[*page];
        // The size follows the new page: a recorded width of 0.25 on a page now 800 wide gives
        // 200.
        const QRectF placed(PageViewController::scene_position(rect, r.rel_rect.topLeft()),
                            QSizeF(r.rel_rect.width() * rect.width(), r.rel_rect.height() * rect.height()));
        cover = new WhiteBoxItem(placed.width(), placed.height());
        cover->setPos(placed.topLeft());
      } else {
        // With no page to follow, the cover returns at its old size and scene position, whatever
        // the page map says.
        cover = new WhiteBoxItem(r.rect.width(), r.rect.height());
        cover->setPos(r.scene_pos);
      }
      cover->setZValue(r.z);
      scene->addItem(cover);
      for (int index : r.linked_texts) {
        // Null for a text that went with its page; the cover is then restored without that link.
        if (VeskTextItem* text = restored_texts[size_t(index)]) cover->link_text_item(text);
      }
    });
  }
  for (auto& r : removed.signatures) r.revived = false;
  for (auto& r : removed.texts) r.revived = false;
  for (auto& r : removed.covers) r.revived = false;
  finish();
}
